// The early-return helpers every layer shares.
#pragma once

#include <base/try.hpp>
