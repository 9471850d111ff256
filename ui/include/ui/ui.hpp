// ui/ui.hpp: the whole framework in one include.
#pragma once

#include <ui/accessibility.hpp>
#include <ui/action.hpp>
#include <ui/app.hpp>
#include <ui/assets.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/div.hpp>
#include <ui/elements/img.hpp>
#include <ui/elements/svg.hpp>
#include <ui/elements/text.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/image.hpp>
#include <ui/input.hpp>
#include <ui/interactive.hpp>
#include <ui/keymap.hpp>
#include <ui/keystroke.hpp>
#include <ui/style.hpp>
#include <ui/text.hpp>
#include <ui/view.hpp>
#include <ui/window.hpp>
