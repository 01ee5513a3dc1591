// The system's modal message box for questions and failure reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quor::win32 {

// MessageBoxW with the MB_ type flags: the id of the button pressed (IDOK,
// IDYES, ...). An absent text or caption shows nothing and gives 0; a box
// that cannot be shown raises a SystemFailure. owner 0 is no owner.
int showMessageBox(std::int64_t owner, const std::optional<std::u16string>& text,
                   const std::optional<std::u16string>& caption, std::uint32_t type);

}  // namespace quor::win32
