#pragma once

// The one error of the storage layer. Each failure keeps the words of whoever
// raised it (SQLite, the JSON reader, the core, the system) behind a short
// French prefix; a refusal decided by storage itself is a plain French text.

#include <expected>
#include <string>
#include <variant>

#include "lumeth/core/error.hpp"
#include "lumeth/core/json.hpp"

namespace lumeth::storage {

struct StorageError {
  // The database library's own message ("sqlite : …").
  struct Sqlite {
    std::string message;
    int code = 0;
    bool operator==(const Sqlite&) const = default;
  };
  // The JSON reader's or writer's message ("json : …").
  struct Json {
    std::string message;
    bool operator==(const Json&) const = default;
  };
  // A failure of the dossier model passed on whole ("cœur : …").
  struct Core {
    core::CoreError error;
    bool operator==(const Core&) const = default;
  };
  // The system's message for a file operation ("io : …").
  struct Io {
    std::string message;
    bool operator==(const Io&) const = default;
  };
  // A refusal of storage's own, shown unchanged.
  struct Msg {
    std::string text;
    bool operator==(const Msg&) const = default;
  };

  std::variant<Sqlite, Json, Core, Io, Msg> value;

  static StorageError sqlite(std::string message, int code = 0) { return {Sqlite{std::move(message), code}}; }
  static StorageError json(std::string message) { return {Json{std::move(message)}}; }
  static StorageError json(const core::JsonError& error) { return {Json{core::format_json_error(error)}}; }
  static StorageError core(core::CoreError error) { return {Core{std::move(error)}}; }
  static StorageError io(std::string message) { return {Io{std::move(message)}}; }
  static StorageError msg(std::string text) { return {Msg{std::move(text)}}; }

  bool operator==(const StorageError&) const = default;
};

// "sqlite : …", "json : …", "cœur : …", "io : …", or the message itself.
std::string display_storage_error(const StorageError& error);

template <class T>
using StorageResult = std::expected<T, StorageError>;

}  // namespace lumeth::storage
