#pragma once

#include <expected>
#include <string>

namespace lumeth::core {

// The one error of the core. Its display text is the only form in which it
// leaves the core.
struct CoreError {
  enum class Kind { InvalidId, AiMayNotJudgeSuccess, InvalidAuthorization, IllegalTransition, Msg };

  Kind kind = Kind::Msg;
  // InvalidId: the refused input; InvalidAuthorization: the reason;
  // IllegalTransition: the "from" label; Msg: the message.
  std::string text;
  // IllegalTransition: what was asked for.
  std::string to;

  static CoreError invalid_id(std::string value) { return {Kind::InvalidId, std::move(value), {}}; }
  static CoreError ai_may_not_judge_success() { return {Kind::AiMayNotJudgeSuccess, {}, {}}; }
  static CoreError invalid_authorization(std::string reason) {
    return {Kind::InvalidAuthorization, std::move(reason), {}};
  }
  static CoreError illegal_transition(std::string from, std::string to_) {
    return {Kind::IllegalTransition, std::move(from), std::move(to_)};
  }
  static CoreError msg(std::string message) { return {Kind::Msg, std::move(message), {}}; }

  bool operator==(const CoreError&) const = default;
};

std::string format_core_error(const CoreError& error);

template <class T>
using CoreResult = std::expected<T, CoreError>;

}  // namespace lumeth::core
