/*
 * Reads a vCard into a ContactCard in one pass: logicalLines unfolds continuation lines and strips
 * each CR, then parse splits every line at its first colon into a head and a value. It splits the
 * head at semicolons into a name and parameters, drops any group prefix up to the last dot, and
 * fills the card's fields by that name. Values go through unescape, and names and parameters are
 * compared upper-cased. Reading stops at END:VCARD or at a second BEGIN:VCARD, so only the first
 * card in the text counts.
 */
#include "host/store/ContactCard.h"

#include <algorithm>
#include <cctype>

namespace mailhost {

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A backslash keeps the character after it, except that n or N becomes a line feed: "a\,b\nc"
// gives "a,b", a new line, then "c". A backslash at the very end is kept as it stands.
std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += (next == 'n' || next == 'N') ? '\n' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Unfolded logical lines of the card.
std::vector<std::string> logicalLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A line starting with a space or tab continues the previous one, with that one blank
        // removed. Such a line at the very start of the text becomes a line of its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back().append(line.substr(1));
        else
            lines.emplace_back(line);
    }
    return lines;
}

} // namespace

ContactCard ContactCard::parse(std::string_view vcard) {
    ContactCard card;
    bool inCard = false;
    for (const std::string& line : logicalLines(vcard)) {
        const auto colon = line.find(':');
        // Lines without a colon carry no property and are skipped.
        if (colon == std::string::npos)
            continue;
        std::string head = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        // "group.NAME;PARAM=...;PARAM=..."
        std::vector<std::string> params;
        std::size_t semi = head.find(';');
        std::string name = upper(head.substr(0, semi));
        while (semi != std::string::npos) {
            const auto next = head.find(';', semi + 1);
            params.push_back(
                head.substr(semi + 1, next == std::string::npos ? next : next - semi - 1));
            semi = next;
        }
        // The group prefix goes after the parameters are split off, so "item1.EMAIL;TYPE=WORK"
        // gives the name EMAIL and the parameter TYPE=WORK.
        if (const auto dot = name.rfind('.'); dot != std::string::npos)
            name = name.substr(dot + 1);

        // Lines before any BEGIN are still read; inCard only makes a second BEGIN end the parse.
        if (name == "BEGIN" && upper(value) == "VCARD") {
            if (inCard)
                break;
            inCard = true;
        } else if (name == "END" && upper(value) == "VCARD") {
            break;
        } else if (name == "FN") {
            card.m_fullName = unescape(value);
        } else if ((name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") &&
                   upper(value) == "GROUP") {
            card.m_isGroup = true;
        } else if (name == "EMAIL") {
            Email email;
            email.address = unescape(value);
            for (const auto& param : params) {
                // Each parameter becomes one entry of types: "TYPE=work" gives WORK, a bare "pref"
                // stays PREF, and any other NAME=value is skipped. Quotes are removed, so
                // TYPE="WORK" also gives WORK.
                std::string p = upper(param);
                if (p.rfind("TYPE=", 0) == 0)
                    p = p.substr(5);
                else if (p.find('=') != std::string::npos)
                    continue; // PREF=1 and the like
                std::erase(p, '"');
                if (!email.types.empty())
                    email.types += ',';
                email.types += p;
            }
            // An EMAIL line with an empty value adds nothing.
            if (!email.address.empty())
                card.m_emails.push_back(std::move(email));
        } else if (name == "X-MAILHOST-X500") {
            card.m_x500 = unescape(value);
        } else if (name == "MEMBER" || name == "X-ADDRESSBOOKSERVER-MEMBER") {
            card.m_members.push_back(unescape(value));
        }
    }
    return card;
}

std::string ContactCard::firstEmailAddressType() const {
    if (m_emails.empty())
        return {};
    return m_emails[0].address.rfind('/', 0) == 0 ? "EX" : "SMTP";
}

} // namespace mailhost
