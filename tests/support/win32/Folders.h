// Junctions and security settings of folders, for the Windows tests.
#pragma once

#include <filesystem>
#include <string>

namespace bootlume::test {

// Makes `link` a new junction (a folder link) to the folder `target`; false
// where the system cannot (Wine 8 has no junctions).
bool MakeJunction(const std::filesystem::path& link, const std::filesystem::path& target);

// Gives the object the security settings of an SDDL text ("D:P(A;;FA;;;WD)");
// false when they could not be set.
bool SetSecurity(const std::filesystem::path& object, const std::wstring& sddl);

// The object's owner and access list as SDDL text; empty when unreadable.
std::wstring SecurityOf(const std::filesystem::path& object);

}  // namespace bootlume::test
