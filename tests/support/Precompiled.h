// Headers that nearly every test file parses, compiled once for all test programs. Only library
// headers whose macros cannot change what a test means (no X11: it defines None, Bool, Status).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sigc++/sigc++.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>
