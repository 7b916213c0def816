#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailhost {

// A Maildir file name taken apart: "<base>[,<infix>...][:<info>]", where info
// "2,<flags>" carries the flags. Everything the host does not know (extra
// infixes, flag letters such as Dovecot's keyword letters, an info that is not
// of version 2) is kept verbatim, so that format() gives back the same name.
//
// The base is the part before the first ',' or ':'; other programs keep it
// when they rename a file (mbsync may change its ",U=" infix, flag changes
// change the info), so it is the key under which the store knows an item.
class MaildirName {
public:
    static MaildirName parse(std::string_view fileName);

    const std::string& base() const { return m_base; }
    void setBase(std::string base) { m_base = std::move(base); }

    bool hasInfo() const { return m_info.has_value(); }
    // The flag letters when the info is of version 2, else empty.
    std::string flags() const;
    bool hasFlag(char flag) const;
    // Adds or removes one flag; the flags are written in ASCII order without
    // duplicates, and the info becomes "2,..." if there was none.
    void setFlag(char flag, bool on);

    // Value of the infix "<key>=<value>", if present.
    std::optional<std::string> infix(std::string_view key) const;
    void setInfix(std::string_view key, const std::string& value);
    void removeInfix(std::string_view key);

    std::string format() const;

private:
    std::string m_base;
    std::vector<std::string> m_infixes;
    std::optional<std::string> m_info;
};

// The base of a Maildir file name, as MaildirName::parse() finds it.
std::string maildirBase(std::string_view fileName);

} // namespace mailhost
