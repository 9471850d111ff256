// ui/test/test_platform.hpp: the headless platform that a TestApp runs on.
#pragma once

#include <ui/platform.hpp>

namespace ui::test {

class TestPlatform final : public HeadlessPlatform {};

} // namespace ui::test
