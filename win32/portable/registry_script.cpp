#include "win32/portable/registry_script.h"

namespace quor {

RegistryScript& RegistryScript::key(std::u16string_view name) {
  tokens_.push_back({ScriptToken::KeyToken, std::nullopt});
  tokens_.push_back({ScriptToken::StringToken, std::u16string(name)});
  return *this;
}

RegistryScript& RegistryScript::value(std::u16string_view name,
                                      std::optional<std::u16string> data) {
  tokens_.push_back({ScriptToken::ValueToken, std::nullopt});
  tokens_.push_back({ScriptToken::StringToken, std::u16string(name)});
  tokens_.push_back({ScriptToken::StringToken, std::move(data)});
  return *this;
}

RegistryScript& RegistryScript::endOwned() {
  tokens_.push_back({ScriptToken::EndOwnedToken, std::nullopt});
  return *this;
}

RegistryScript& RegistryScript::endShared() {
  tokens_.push_back({ScriptToken::EndSharedToken, std::nullopt});
  return *this;
}

}  // namespace quor
