// The path picker the program gives the library controller: the UI framework's path
// prompt (the desktop portal's file chooser, else zenity), asked for one file or one
// folder. Its answer is the first path chosen; a cancel, an empty answer, a dropped
// answer and a failure are all no path. That no chooser exists at all is logged as a
// warning, since the person sees nothing happen.
#pragma once

#include <memory>

#include <tembro/library_ctl/library_ctl.hpp>

namespace tembro::library_ctl {

class PromptPicker final : public PathPicker {
 public:
  ui::Task<std::optional<std::filesystem::path>> pick(bool files, ui::AsyncApp cx) override;
};

} // namespace tembro::library_ctl
