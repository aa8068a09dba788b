#pragma once

// Reading a command's arguments from the JSON object the page sent.
//
// The object is scanned once and each member's value kept as its text; each
// argument is then read by its key, in the order of the command's row, with
// the reader of its kind. The first argument that is absent or of the wrong
// JSON type stops the reading with "invalid args `{key}` for command
// `{command}`: {detail}", so a later fault is never reported and the body is
// never run. Keys are looked up exactly as written; other keys are ignored.
//
// An object that holds a key twice, at any depth, is refused whole before
// any argument is read, whatever the command: which of the two values was
// meant cannot be known, and the page never sends one.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lumeth/core/json.hpp"
#include "lumeth/storage/edit_input.hpp"

namespace lumeth::desktop {

// A key found twice in one object of the arguments: `member` is the
// argument that holds that object (the key itself at the top level).
struct RepeatedKey {
  std::string member;
  std::string key;
};

// The members of the arguments object. Anything but an object has no
// member, so every required argument of it is missing.
class Arguments {
 public:
  explicit Arguments(std::string_view json);

  // The value text of the key, or none.
  std::optional<std::string_view> find(std::string_view key) const;
  // The reader's message when the text is not JSON at all.
  const std::optional<std::string>& malformed() const { return malformed_; }
  // The first key repeated in one object, in text order.
  const std::optional<RepeatedKey>& repeated() const { return repeated_; }

 private:
  std::vector<std::pair<std::string, std::string_view>> members_;
  std::optional<std::string> malformed_;
  std::optional<RepeatedKey> repeated_;
};

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);

// The kinds of argument. Each reads one JSON value; `kOptional` says whether
// an absent key is a value (none) rather than a fault.

// A JSON string, taken unchanged. Identifier arguments are texts too: the
// body parses them before it touches the session.
struct TextArg {
  std::string_view key;
  using Value = std::string;
  static constexpr bool kOptional = false;
  core::JsonResult<Value> read(core::JsonReader& r) const { return r.read_string(); }
};
using IdArg = TextArg;

// A JSON true or false.
struct FlagArg {
  std::string_view key;
  using Value = bool;
  static constexpr bool kOptional = false;
  core::JsonResult<Value> read(core::JsonReader& r) const { return r.read_bool(); }
};

// A JSON string, or null or an absent key for none.
struct OptionalTextArg {
  std::string_view key;
  using Value = std::optional<std::string>;
  static constexpr bool kOptional = true;
  core::JsonResult<Value> read(core::JsonReader& r) const { return core::JsonCodec<Value>::read(r); }
};

// An edit input record, read by storage's reader of the record from the
// argument's JSON value; the reader's English message is the detail of the
// refusal.
template <class Record, storage::InputResult<Record> (*Reader)(const core::JsonValue&)>
struct InputArg {
  std::string_view key;
  using Value = Record;
  static constexpr bool kOptional = false;
  core::JsonResult<Value> read(core::JsonReader& r) const {
    auto value = r.read_value();
    if (!value) return std::unexpected(value.error());
    auto record = Reader(*value);
    if (!record) return std::unexpected(core::JsonError{std::move(record.error())});
    return std::move(*record);
  }
};

// Reads one argument, or gives the refusal of the call.
template <class Spec>
std::expected<typename Spec::Value, std::string> read_argument(std::string_view command, const Arguments& args,
                                                                const Spec& spec) {
  if (args.malformed()) return std::unexpected(invalid_args(spec.key, command, *args.malformed()));
  const auto text = args.find(spec.key);
  if (!text) {
    if constexpr (Spec::kOptional) {
      return typename Spec::Value{};
    } else {
      return std::unexpected(invalid_args(
          spec.key, command, "command " + std::string(command) + " missing required key " + std::string(spec.key)));
    }
  }
  core::JsonReader reader(*text);
  auto value = spec.read(reader);
  if (!value) return std::unexpected(invalid_args(spec.key, command, value.error().message));
  return std::move(*value);
}

namespace detail {
template <class Result, class Body, class Read>
Result read_then_run(std::string_view, const Arguments&, Body& body, Read&& read) {
  return std::apply(body, std::forward<Read>(read));
}

template <class Result, class Body, class Read, class Spec, class... Rest>
Result read_then_run(std::string_view command, const Arguments& args, Body& body, Read&& read, const Spec& spec,
                     const Rest&... rest) {
  auto value = read_argument(command, args, spec);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_then_run<Result>(command, args, body,
                               std::tuple_cat(std::forward<Read>(read), std::make_tuple(std::move(*value))), rest...);
}
}  // namespace detail

// "invalid args `{member}` for command `{command}`: duplicate field `{key}`"
std::string repeated_key_refusal(std::string_view command, const RepeatedKey& repeated);

// Reads every argument in the given order, then runs the body with the
// values read; the first refusal is the result and the body does not run.
// Arguments that repeat a key are refused before the first is read.
template <class Result, class Body, class... Specs>
Result read_arguments_and_run(std::string_view command, const Arguments& args, Body body, const Specs&... specs) {
  if (args.repeated()) return std::unexpected(repeated_key_refusal(command, *args.repeated()));
  return detail::read_then_run<Result>(command, args, body, std::tuple<>{}, specs...);
}

}  // namespace lumeth::desktop
