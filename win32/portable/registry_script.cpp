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

std::vector<std::u16string> RegistryScript::ownedTreePaths() const {
  std::vector<std::u16string> paths;
  // Per open key: its path and whether an owned tree already holds it.
  std::vector<std::u16string> open;
  std::vector<std::size_t> firstInside;  // paths.size() when the key was entered
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    switch (tokens_[i].kind) {
      case ScriptToken::KeyToken: {
        const std::u16string name = tokens_[++i].text.value_or(u"");
        open.push_back(open.empty() ? name : open.back() + u"\\" + name);
        firstInside.push_back(paths.size());
        break;
      }
      case ScriptToken::ValueToken:
        i += 2;
        break;
      case ScriptToken::EndOwnedToken:
      case ScriptToken::EndSharedToken:
        if (open.empty()) break;
        if (tokens_[i].kind == ScriptToken::EndOwnedToken) {
          // The owned trees found inside it are part of this one.
          paths.resize(firstInside.back());
          paths.push_back(open.back());
        }
        open.pop_back();
        firstInside.pop_back();
        break;
      case ScriptToken::StringToken:
        break;
    }
  }
  return paths;
}

}  // namespace quor
