#pragma once

// What a command body gives back: the answer already written as compact
// JSON, or the refusal text that reaches the page unchanged. Each body ends
// by writing its result with the one writer of the result's form, so the
// dispatcher never needs to know the types the bodies return.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lumeth/core/error.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/desktop/conversions.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::desktop {

using Answer = std::expected<std::string, std::string>;

// A value of a body's step, or the refusal text that ends the body.
template <class T>
using Step = std::expected<T, std::string>;

// The value in its form: typed values field by field in declaration order,
// an absent optional as null, a list as an array of the element's form.
template <core::JsonWritable T>
Answer answer(const T& value) {
  return core::write_json(value);
}

// The answer of the commands that only report that they succeeded.
inline Answer null_answer() { return std::string("null"); }

// A free JSON value: every object's keys in ascending byte order.
inline Answer free_answer(const core::JsonValue& value) { return core::write_value(value); }

// A storage result with its failure turned into its display text.
template <class T>
Step<T> from_storage(storage::StorageResult<T>&& result) {
  if (!result) return std::unexpected(storage_error_to_string(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A core result raised by a body itself: its failure keeps the core's own
// text, without storage's prefix.
template <class T>
Step<T> from_core(core::CoreResult<T>&& result) {
  if (!result) return std::unexpected(core_error_to_string(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace lumeth::desktop
