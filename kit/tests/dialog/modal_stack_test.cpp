/*
 * Exercises the registry of modal layers directly, with no dialog drawn: layers are registered,
 * given bounds by hand, then closed, removed or abandoned, and the tests read which remain and
 * whose callbacks ran. A blank window supplies the window and app by which the registry is looked
 * up. For each layer the fixture keeps the owner token and a count of dismissals under one name,
 * so a test can abandon a layer by erasing its token.
 */
#include <kelvane/overlay/dialog/modal_stack.hpp>

#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::overlay::dialog {
namespace {

struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div().size_full(); }
};

class ModalStackTest : public ::testing::Test {
 protected:
  ModalStackTest()
      : w(app.open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
          return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
        })) {}

  // Registers a layer that counts its dismissals under `name`.
  LayerId open(const char* name, std::optional<LayerId> parent, bool outside = true) {
    OwnerToken token = make_owner_token();
    // Keeping the token keeps the layer alive, since a layer whose token is gone gets pruned.
    // Opening a second layer under the same name would replace the first one's token and so
    // abandon it.
    tokens[name] = token;
    return w.update([&](Blank&, ui::Window& window, ui::Context<Blank>& cx) {
      return ModalStack::register_layer(window, cx.app(), parent, outside, token,
                                        [this, name](ui::Window&, ui::App&) { ++dismissed[name]; });
    });
  }
  // Looks the window's layers up afresh on every call, so no test holds a reference to them
  // between changes.
  template <class F> auto with(F f) {
    return w.update([&](Blank&, ui::Window& window, ui::Context<Blank>& cx) {
      return f(ModalStack::for_window(window, cx.app()), window, cx.app());
    });
  }
  std::size_t open_layers() {
    return with([](WindowLayers& r, ui::Window&, ui::App&) { return r.layers.size(); });
  }

  ui::test::TestApp app;
  ui::test::TestWindow<Blank> w;
  std::map<std::string, OwnerToken> tokens;
  // A name that was never dismissed reads as 0, because the map's index operator inserts a zero
  // count.
  std::map<std::string, int> dismissed;
};

TEST_F(ModalStackTest, ClosingAnAncestorClosesItsDescendantsOnceAndLeavesOthers) {
  // The number the next layer would get: 100 with nothing open, then 110 once one layer is.
  EXPECT_EQ(with([](WindowLayers&, ui::Window& win, ui::App& cx) {
              return ModalStack::layer_number(win, cx);
            }),
            100);
  const LayerId a = open("a", std::nullopt);
  EXPECT_EQ(with([](WindowLayers&, ui::Window& win, ui::App& cx) {
              return ModalStack::layer_number(win, cx);
            }),
            110);
  const LayerId b = open("b", a);
  open("c", b);
  // A root of its own, opened after a, b and c, so it shows that closing follows the parent links
  // and not the order of opening.
  const LayerId d = open("d", std::nullopt);
  with([&](WindowLayers&, ui::Window& win, ui::App& cx) {
    ModalStack::close_layer(a, win, cx);
    return 0;
  });
  EXPECT_EQ(dismissed["b"], 1);
  EXPECT_EQ(dismissed["c"], 1);
  // The layer named in the call gets no callback, as its closer already knows; only its
  // descendants are told.
  EXPECT_EQ(dismissed["a"], 0);
  EXPECT_EQ(dismissed["d"], 0);
  EXPECT_EQ(with([](WindowLayers& r, ui::Window&, ui::App&) { return r.layers.size(); }), 1u);
  EXPECT_EQ(with([](WindowLayers& r, ui::Window&, ui::App&) { return r.layers[0].id; }), d);
}

TEST_F(ModalStackTest, RemoveReturnsDescendantsLastOpenedFirst) {
  const LayerId a = open("a", std::nullopt);
  const LayerId b = open("b", a);
  const LayerId c = open("c", b);
  const LayerId d = open("d", std::nullopt);
  // The result includes the removed layer itself, after its descendants, so children can be
  // handled before their parent.
  EXPECT_EQ(with([&](WindowLayers& r, ui::Window&, ui::App&) { return ModalStack::remove(r, a); }),
            (std::vector<LayerId>{c, b, a}));
  EXPECT_EQ(with([](WindowLayers& r, ui::Window&, ui::App&) { return r.layers.size(); }), 1u);
  EXPECT_NE(d, 0u);
  // An id that no open layer has removes nothing and gives an empty list.
  EXPECT_TRUE(
      with([&](WindowLayers& r, ui::Window&, ui::App&) { return ModalStack::remove(r, 999); })
          .empty());
}

TEST_F(ModalStackTest, OutsidePressRule) {
  const LayerId low = open("low", std::nullopt);
  // Not flagged for outside presses, so it is never among the results, yet a point inside it still
  // shields the layers below.
  const LayerId mid = open("mid", low, /*outside=*/false);
  const LayerId top = open("top", mid);
  with([&](WindowLayers& r, ui::Window&, ui::App&) {
    // Origin, then size: the middle layer covers 50 to 150 both ways, and the top one 200 to 250
    // across and 50 to 100 down.
    r.set_bounds(low, {{0, 0}, {400, 300}});
    r.set_bounds(mid, {{50, 50}, {100, 100}});
    r.set_bounds(top, {{200, 50}, {50, 50}});
    return 0;
  });
  auto at = [&](float x, float y) {
    return with([&](WindowLayers& r, ui::Window&, ui::App&) {
      return ModalStack::topmost_at(r, {x, y});
    });
  };
  EXPECT_TRUE(at(210, 60).empty());                          // inside the topmost
  EXPECT_EQ(at(60, 60), (std::vector<LayerId>{top}));        // inside the unflagged one
  EXPECT_EQ(at(10, 10), (std::vector<LayerId>{top}));        // inside the lowest
  EXPECT_EQ(at(250, 60), (std::vector<LayerId>{top}));       // the right edge is outside
  EXPECT_EQ(at(500, 500), (std::vector<LayerId>{top, low})); // outside every layer
  // NaN compares false with everything, so the point lies in no layer and gives the same result as
  // one far outside.
  EXPECT_EQ(at(std::nanf(""), 10), (std::vector<LayerId>{top, low}));
  // Bounds never reported contain no point.
  const LayerId fresh = open("fresh", std::nullopt);
  // The point is inside the layer named top, which ends the search there, so only the new layer
  // above it is returned.
  EXPECT_EQ(at(210, 60), (std::vector<LayerId>{fresh}));
}

TEST_F(ModalStackTest, ADroppedTokenPrunesSilentlyButClosesLiveChildren) {
  const LayerId a = open("a", std::nullopt);
  const LayerId b = open("b", a);
  open("other", std::nullopt);
  tokens.erase("a");
  // Of three layers one remains: the first went with its token and the second with its parent.
  EXPECT_EQ(open_layers(), 1u);
  EXPECT_EQ(dismissed["a"], 0);
  EXPECT_EQ(dismissed["b"], 1); // the child does not linger without its parent
  EXPECT_NE(a, b);
}

TEST_F(ModalStackTest, IdsRiseAcrossWindowsAndParentsMustBeOpenInTheSameWindow) {
  const LayerId first = open("first", std::nullopt);
  auto other = app.open_window<Blank>({100, 100}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
  });
  // Held until the end of the test, so the second layer is still there when it is looked up and
  // dereferenced below.
  OwnerToken token = make_owner_token();
  const LayerId second = other.update([&](Blank&, ui::Window& window, ui::Context<Blank>& cx) {
    return ModalStack::register_layer(window, cx.app(), first, true, token, {});
  });
  EXPECT_GT(second, first);
  // The parent given is open, but in the other window, so registration succeeds and the layer
  // simply has no parent.
  const bool orphan = other.update([&](Blank&, ui::Window& window, ui::Context<Blank>& cx) {
    return !ModalStack::for_window(window, cx.app()).find(second)->parent.has_value();
  });
  EXPECT_TRUE(orphan);
  // Back in the first window the id is still higher than the one given in the second, so the
  // windows share one count.
  EXPECT_GT(open("third", std::nullopt), second);
}

} // namespace
} // namespace kelvane::overlay::dialog
