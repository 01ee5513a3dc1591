// XmlNode trees in the registry (attributes as REG_SZ values, children as
// subkeys "00 name", ...), recursive key deletions and the installation
// record. Given keys stay open; keys opened here close on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xml_node.h"

namespace quor::win32 {

// A failure leaves a partly written or deleted tree: there is no rollback.
// Makes the key hold exactly the node: stale attribute values and stale
// child keys go; foreign values and subkeys (names outside the scheme) stay.
void writeNode(std::int64_t key, const XmlNode& node);
// The node stored in the key, named name, without position. Any value that
// is not REG_SZ fails the read with a FormatError, whatever its name.
std::unique_ptr<XmlNode> readNode(std::u16string_view name, std::int64_t key);
// The key's child-key names in enumeration order. A prefix that parseInt
// rejects fails the whole listing with its FormatError.
std::vector<std::u16string> listChildKeys(std::int64_t key);
// Removes a child key with its child keys; no-op for a foreign name. A
// foreign subkey inside makes the final deletion fail with an OsError.
void deleteNodeKey(std::int64_t parent, const std::u16string& name);
// Removes a key and every subkey under it, whatever their names.
void deleteKeyTree(std::int64_t parent, const std::u16string& name);

// The installation record, in the product key's "Demo Version" subkey;
// reading falls back to "Beta Version" when that cannot be opened, and the
// last open failure reaches the caller.
void writeInstallRecord(std::u16string_view group, std::int64_t root, const XmlNode& node);
std::unique_ptr<XmlNode> readInstallRecord(std::u16string_view group, std::int64_t root);

}  // namespace quor::win32
