// The entry point of Orvane Lumeth: start-up does everything (startup.cpp).

#include "startup.hpp"

int main() { lumeth::desktop::run(); }
