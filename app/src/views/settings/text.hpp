// The settings views' texts: the views' `tr`, and the text elements they are put in.
#pragma once

#include <tembro/views/common/text.hpp>
#include <ui/elements/text.hpp>
