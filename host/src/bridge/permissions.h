#pragma once
// The permission set "zentrovia-viewer": which windows may call what.
#include <span>
#include <string_view>

namespace zv::bridge {

inline constexpr std::string_view kCapability = "zentrovia-viewer";

// The program's own commands (open to every window of the capability).
std::span<const std::string_view> program_commands();
// Shell operations the capability grants.
std::span<const std::string_view> granted_operations();

bool is_program_command(std::string_view cmd);

// Whether a page in the window `label`, whose address is on `page_origin`,
// may call `cmd`. Only the application's own pages in "main" and "widget"
// get anything; every other window gets nothing.
bool permitted(std::string_view label, std::string_view page_origin, std::string_view document_origin,
               std::string_view cmd);

}  // namespace zv::bridge
