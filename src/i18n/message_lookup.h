// One language's message table: its locale name and the text of each
// message key. Texts are UTF-8; a few carry "%1" for QString::arg.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class MessageLookup {
public:
    MessageLookup(std::string localeName,
                  std::initializer_list<std::pair<const std::string_view, std::string_view>> texts)
        : localeName_(std::move(localeName)), texts_(texts) {}

    const std::string& localeName() const { return localeName_; }
    std::optional<std::string_view> lookup(std::string_view key) const {
        auto it = texts_.find(key);
        if (it == texts_.end()) return std::nullopt;
        return it->second;
    }
    size_t size() const { return texts_.size(); }

private:
    std::string localeName_;
    std::map<std::string_view, std::string_view, std::less<>> texts_;
};

// The built-in tables, registered under "en", "vi" and "zh_CN".
const MessageLookup& messagesEn();
const MessageLookup& messagesVi();
const MessageLookup& messagesZhCN();
