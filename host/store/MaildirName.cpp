#include "host/store/MaildirName.h"

#include <algorithm>

namespace mailhost {

MaildirName MaildirName::parse(std::string_view fileName) {
    MaildirName name;
    std::string_view head = fileName;
    const auto colon = fileName.rfind(':');
    if (colon != std::string_view::npos) {
        name.m_info = std::string(fileName.substr(colon + 1));
        head = fileName.substr(0, colon);
    }
    auto comma = head.find(',');
    name.m_base = std::string(head.substr(0, comma));
    while (comma != std::string_view::npos) {
        const auto next = head.find(',', comma + 1);
        name.m_infixes.emplace_back(
            head.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1));
        comma = next;
    }
    return name;
}

std::string MaildirName::flags() const {
    if (!m_info || m_info->rfind("2,", 0) != 0)
        return {};
    return m_info->substr(2);
}

bool MaildirName::hasFlag(char flag) const {
    return flags().find(flag) != std::string::npos;
}

void MaildirName::setFlag(char flag, bool on) {
    if (m_info && m_info->rfind("2,", 0) != 0) {
        // An info of another version holds no flags we understand; a flag
        // change starts a version-2 info, as other Maildir programs do.
        m_info.reset();
    }
    std::string letters = flags();
    std::erase(letters, flag);
    if (on)
        letters.push_back(flag);
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    m_info = "2," + letters;
}

std::optional<std::string> MaildirName::infix(std::string_view key) const {
    for (const auto& infix : m_infixes) {
        if (infix.size() > key.size() && infix.compare(0, key.size(), key) == 0 &&
            infix[key.size()] == '=')
            return infix.substr(key.size() + 1);
    }
    return std::nullopt;
}

void MaildirName::setInfix(std::string_view key, const std::string& value) {
    const std::string text = std::string(key) + "=" + value;
    for (auto& infix : m_infixes) {
        if (infix.size() > key.size() && infix.compare(0, key.size(), key) == 0 &&
            infix[key.size()] == '=') {
            infix = text;
            return;
        }
    }
    m_infixes.push_back(text);
}

void MaildirName::removeInfix(std::string_view key) {
    std::erase_if(m_infixes, [&](const std::string& infix) {
        return infix.size() > key.size() && infix.compare(0, key.size(), key) == 0 &&
               infix[key.size()] == '=';
    });
}

std::string MaildirName::format() const {
    std::string out = m_base;
    for (const auto& infix : m_infixes)
        out += "," + infix;
    if (m_info)
        out += ":" + *m_info;
    return out;
}

std::string maildirBase(std::string_view fileName) {
    // The same base as parse() finds, also for a name with more than one
    // colon ("a:b:2,S"), so that the key an item is filed under and the one
    // it is looked up by agree.
    return MaildirName::parse(fileName).base();
}

} // namespace mailhost
