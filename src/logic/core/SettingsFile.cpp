#include "core/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The reader follows Qt's ini grammar step by step: where a line ends (quotes
// and a backslash carry it over a line break), comments, sections, the
// percent escapes of keys, the escapes and quotes of values, commas making a
// list, and the "@" forms of typed values.

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isSpecial(char c) { return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\'; }

struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;  // the first '=' outside quotes, or -1
};

// The next line from pos; false at the end.
bool nextLine(const QByteArray& data, qsizetype& pos, Line& line) {
    const qsizetype n = data.size();
    bool inQuotes = false;
    line.equals = -1;
    qsizetype start = pos;
    while (start < n && isSpace(data[start])) ++start;
    qsizetype i = start;
    while (i < n) {
        const char ch = data[i];
        if (!isSpecial(ch)) {
            ++i;
            continue;
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && line.equals == -1) line.equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < n) {
                const char escaped = data[i++];
                if (i < n) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (i == start + 1) {  // ';' opening a line: a comment
            while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
            while (i < n && isSpace(data[i])) ++i;
            start = i;
        } else if (!inQuotes) {  // ';' after text ends the line
            --i;
            break;
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// A key or section name, read as UTF-8: '\' stands for '/', "%XX" and
// "%UXXXX" for a character.
void appendKey(const QByteArray& bytes, QString& result) {
    const QString key = QString::fromUtf8(bytes);
    const qsizetype n = key.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar ch = key[i];
        if (ch == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == n - 1) {
            result += ch;
            ++i;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (key[i + 1] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits > n ? 0 : key.mid(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
}

void chopTrailingSpaces(QString& s, qsizetype limit) {
    qsizetype n = s.size() - 1;
    while (n >= limit && (s[n] == u' ' || s[n] == u'\t')) s.truncate(n--);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The strings of a value as Qt reads them: more than one when unquoted commas
// make it a list.
QStringList unescapedStrings(const QByteArray& v) {
    static constexpr std::array<std::array<char, 2>, 11> kEscapes{{{'a', '\a'}, {'b', '\b'}, {'f', '\f'},
                                                                    {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                                                    {'v', '\v'}, {'"', '"'},  {'?', '?'},
                                                                    {'\'', '\''}, {'\\', '\\'}}};
    const qsizetype n = v.size();
    QStringList strings;
    QString result;
    bool inQuotes = false;
    bool quoted = false;
    char16_t code = 0;
    qsizetype i = 0;
    qsizetype chopLimit = 0;
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    auto last = [&] {
        strings += result;
        return strings;
    };

skipSpaces:
    while (i < n && (v[i] == ' ' || v[i] == '\t')) ++i;
normal:
    chopLimit = result.size();
    while (i < n) {
        switch (v[i]) {
            case '\\': {
                ++i;
                if (i >= n) return last();
                const char ch = v[i++];
                for (const auto& e : kEscapes) {
                    if (ch == e[0]) {
                        result += QLatin1Char(e[1]);
                        goto normal;
                    }
                }
                if (ch == 'x') {
                    code = 0;
                    if (i >= n) return last();
                    if (hexValue(v[i]) >= 0) goto hexEscape;
                } else if (ch >= '0' && ch <= '7') {
                    code = static_cast<char16_t>(ch - '0');
                    goto octEscape;
                } else if (ch == '\n' || ch == '\r') {
                    if (i < n && (v[i] == '\n' || v[i] == '\r') && v[i] != ch) ++i;
                }
                // any other escaped character is dropped
                chopLimit = result.size();
                break;
            }
            case '"':
                ++i;
                quoted = true;
                inQuotes = !inQuotes;
                if (!inQuotes) goto skipSpaces;
                break;
            case ',':
                if (!inQuotes) {
                    if (!quoted) chopTrailingSpaces(result, chopLimit);
                    strings += result;
                    result.clear();
                    quoted = false;
                    ++i;
                    goto skipSpaces;
                }
                [[fallthrough]];
            default: {
                qsizetype j = i + 1;
                while (j < n && v[j] != '\\' && v[j] != '"' && v[j] != ',') ++j;
                result += fromUtf8(QByteArrayView(v).sliced(i, j - i));
                i = j;
            }
        }
    }
    if (!quoted) chopTrailingSpaces(result, chopLimit);
    return last();

hexEscape:
    while (i < n && hexValue(v[i]) >= 0) code = static_cast<char16_t>((code << 4) + hexValue(v[i++]));
    result += QChar(code);
    if (i >= n) return last();
    goto normal;

octEscape:
    while (i < n && v[i] >= '0' && v[i] <= '7') code = static_cast<char16_t>((code << 3) + (v[i++] - '0'));
    result += QChar(code);
    if (i >= n) return last();
    goto normal;
}

// The words between the parentheses of "@Rect(...)" and the like, counted as
// Qt splits them: at each blank and at each ')'.
qsizetype argumentCount(const QString& s) {
    const qsizetype open = s.indexOf(u'(');
    return s.mid(open + 1).count(u' ') + s.mid(open + 1).count(u')');
}

// Qt's reading of a value's text: texts stay texts ("@@" standing for "@"),
// the "@" forms of other types are kept raw.
QVariant valueOf(const QString& s, const QByteArray& raw) {
    if (s.startsWith(u'@')) {
        if (s.endsWith(u')')) {
            if (s.startsWith(u"@ByteArray(")) return raw;
            if (s.startsWith(u"@String(")) return s.sliced(8).chopped(1);
            if (s.startsWith(u"@Variant(") || s.startsWith(u"@DateTime(")) return raw;
            if (s.startsWith(u"@Rect(") && argumentCount(s) == 4) return raw;
            if ((s.startsWith(u"@Size(") || s.startsWith(u"@Point(")) && argumentCount(s) == 2) return raw;
            if (s == u"@Invalid()") return raw;
        }
        if (s.startsWith(u"@@")) return s.mid(1);
    }
    return s;
}

}  // namespace

bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray data = device.read(kMaxSettingsFile + 1);
    if (data.size() > kMaxSettingsFile) return false;
    // Sections first, as Qt splits them; a section named twice is one.
    QMap<QString, QByteArray> sections;
    QString current;
    // A byte order mark is passed over when looking for sections but stays in
    // the first section's text, where reading the first key as UTF-8 drops it.
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    qsizetype sectionStart = 0;
    Line line;
    auto flush = [&] {
        QByteArray& d = sections[current];
        if (!d.isEmpty()) d += '\n';
        d += data.mid(sectionStart, line.start - sectionStart);
    };
    while (nextLine(data, pos, line)) {
        if (data[line.start] != '[') continue;
        flush();
        const qsizetype close = data.indexOf(']', line.start);
        QByteArray name = close == -1 || close >= line.start + line.length
                              ? data.mid(line.start + 1, line.length - 1)
                              : data.mid(line.start + 1, close - line.start - 1);
        name = name.trimmed();
        current.clear();
        if (name.compare("general", Qt::CaseInsensitive) != 0) {
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                current = QString::fromLatin1(name.mid(1));
            else
                appendKey(name, current);
            current += u'/';
        }
        sectionStart = pos;
    }
    flush();

    for (auto s = sections.constBegin(); s != sections.constEnd(); ++s) {
        const QByteArray& d = s.value();
        qsizetype p = 0;
        Line l;
        while (nextLine(d, p, l)) {
            if (l.equals == -1) continue;
            QString key = s.key();
            appendKey(d.mid(l.start, l.equals - l.start).trimmed(), key);
            const QByteArray raw = d.mid(l.equals + 1, l.start + l.length - l.equals - 1);
            const QStringList strings = unescapedStrings(raw);
            map.insert(key, strings.size() == 1 ? valueOf(strings.front(), raw) : QVariant(raw));
        }
    }
    return true;
}

namespace {

bool isHexDigit(char16_t c) { return c < 0x80 && hexValue(static_cast<char>(c)) >= 0; }

// Keys as Qt writes them: letters, digits, '_', '-' and '.' as they are, '/'
// as '\', everything else as "%XX" or "%UXXXX".
QByteArray escapedKey(const QString& key) {
    QByteArray out;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == '/')
            out += '\\';
        else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                 u == '-' || u == '.')
            out += static_cast<char>(u);
        else if (u <= 0xFF)
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        else
            out += "%U" + QByteArray::number(u, 16).rightJustified(4, '0').toUpper();
    }
    return out;
}

// A string in double quotes that reads back as exactly that string, all on
// its line: '"' and '\' escaped, control characters as escapes. A "\x" escape
// takes every hex digit after it, so a hex digit that follows one is escaped
// as well.
QByteArray quoted(const QString& s) {
    QByteArray out = "\"";
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    bool afterHexEscape = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        // A surrogate without its pair has no UTF-8 form: it goes as an escape.
        const bool paired = c.isHighSurrogate()   ? i + 1 < s.size() && s[i + 1].isLowSurrogate()
                            : c.isLowSurrogate() ? i > 0 && s[i - 1].isHighSurrogate()
                                                 : true;
        if (afterHexEscape && isHexDigit(u)) {
            out += "\\x" + QByteArray::number(u, 16);
            continue;
        }
        afterHexEscape = false;
        switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                // U+FEFF too: where the reader's UTF-8 decoding of a value
                // starts, it would be dropped as a byte order mark.
                if (u < 0x20 || u == 0xFEFF || !paired) {
                    out += "\\x" + QByteArray::number(u, 16);
                    afterHexEscape = true;
                } else {
                    out += toUtf8(QStringView(&c, 1));
                }
        }
    }
    return out + '"';
}

// Raw bytes as read stay on their line when written back as they are: no
// quote, line end or ';' among them, and no lone '\\' at their end to escape
// the line end after them.
bool keepsToItsLine(const QByteArray& raw) {
    if (raw.contains('"') || raw.contains('\n') || raw.contains('\r') || raw.contains(';')) return false;
    qsizetype backslashes = 0;
    while (backslashes < raw.size() && raw[raw.size() - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 0;
}

QByteArray valueText(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QByteArray: {
            // Kept raw as it was read; when its bytes could reach past their
            // line, its strings in quotes instead, which Qt reads as the same
            // list or typed value.
            QByteArray raw = v.toByteArray();
            if (keepsToItsLine(raw)) return raw;
            QByteArrayList strings;
            for (const QString& s : unescapedStrings(raw)) strings += quoted(s);
            return strings.join(", ");
        }
        case QMetaType::QString: {
            // A leading '@' doubled, as an "@" form would be read as another type.
            const QString text = v.toString();
            return quoted(text.startsWith(u'@') ? u'@' + text : text);
        }
        case QMetaType::Int: return QByteArray::number(v.toInt());
        default: return quoted(v.toString());
    }
}

}  // namespace

bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map) {
    QByteArray general, others;
    std::optional<QString> section;  // may be empty: a key beginning with '/'

    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(u'/');
        const QByteArray line = escapedKey(it.key().mid(slash + 1)) + '=' + valueText(it.value()) + '\n';
        if (slash < 0) {
            general += line;
            continue;
        }
        const QString s = it.key().left(slash);
        if (!section || s != *section) {
            // A section named "General" is written "%General", as "[General]" is the one without a name.
            const QByteArray name = s.compare(u"general", Qt::CaseInsensitive) == 0 ? '%' + s.toLatin1() : escapedKey(s);
            others += "\n[" + name + "]\n";
            section = s;
        }
        others += line;
    }
    return device.write("[General]\n" + general + others) >= 0;
}

bool loadSettingsFile(const QString& path, QSettings::SettingsMap& map) {
    // Opened without waiting, so a pipe cannot hold the program; then checked.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return readSettingsFile(file, map);
}

bool saveSettingsFile(const QString& path, const QSettings::SettingsMap& map) {
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !info.isFile()) return false;
    if (info.exists() && info.size() > kMaxSettingsFile) return false;
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || !writeSettingsFile(file, map)) return false;
    return file.commit();
}
