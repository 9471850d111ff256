#include <base/channel.hpp>

#include <gtest/gtest.h>
