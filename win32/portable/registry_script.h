// RegistryScript: a registration spelled out as a flat token list (the key
// tree, its values, which keys belong to the product), so that one list
// serves both to write a registration and to remove it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

struct ScriptToken {
  enum Kind {
    KeyToken,        // then one string: the subkey to enter (may hold backslashes)
    ValueToken,      // then two strings: value name ("" default) and REG_SZ data
    EndOwnedToken,   // leave the key; the product's own, deleted on removal
    EndSharedToken,  // leave the key; shared, stays on removal
    StringToken,
  };
  Kind kind;
  // For a StringToken; absent for a parameter left out of a removal script.
  std::optional<std::u16string> text;

  friend bool operator==(const ScriptToken&, const ScriptToken&) = default;
};

class RegistryScript {
 public:
  RegistryScript& key(std::u16string_view name);
  RegistryScript& value(std::u16string_view name, std::optional<std::u16string> data);
  RegistryScript& endOwned();
  RegistryScript& endShared();

  const std::vector<ScriptToken>& tokens() const { return tokens_; }
  // The paths (below the script's root) of the owned keys whose parent is
  // shared: the trees a removal deletes, in script order.
  std::vector<std::u16string> ownedTreePaths() const;

 private:
  std::vector<ScriptToken> tokens_;
};

}  // namespace quor
