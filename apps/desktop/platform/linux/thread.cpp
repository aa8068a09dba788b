// A thread with a stack of a chosen size, on POSIX threads: the standard
// library's threads take the system's default stack, and start-up's context
// thread needs 8 MiB whatever that default is.

#include <pthread.h>

#include <cstring>

#include "lumeth/desktop/shell.hpp"

namespace lumeth::desktop {

namespace {

struct Start {
  const char* name;
  std::move_only_function<void()>* body;
};

void* thread_main(void* data) {
  auto* start = static_cast<Start*>(data);
  pthread_setname_np(pthread_self(), start->name);
  (*start->body)();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, const char* name,
                                               std::move_only_function<void()> body) {
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  Start start{name, &body};
  if (rc == 0) rc = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace lumeth::desktop
