/*
 * Reads and writes the ini-style text behind the custom QSettings format. readSettingsFile splits
 * lines into section/key names and turns each value into text or raw bytes through parseValue and
 * quotedText. writeSettingsFile turns the map back into lines through valueText, needsQuotes and
 * quoted, using the escapes the reader undoes. settingsFileFormat registers the pair with
 * QSettings.
 */
#include "core/SettingsFile.h"

#include <QIODevice>

namespace {

// A value in double quotes, with the escapes QSettings writes; nullopt-like
// empty variant when the quotes are not closed or text follows them.
QVariant quotedText(const QByteArray& v) {
    QByteArray out;
    int i = 1;
    // Starts after the opening quote and stops at the first unescaped quote, so "a\tb" yields a, a
    // tab, then b.
    for (; i < v.size() && v[i] != '"'; ++i) {
        // A backslash in the last byte has nothing to escape and is kept as it is.
        if (v[i] != '\\' || i + 1 >= v.size()) {
            out += v[i];
            continue;
        }
        const char e = v[++i];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case 'x': {
                uint code = 0;
                int digits = 0;
                // Takes up to four hex digits, the form quoted() writes for control characters:
                // \x7 gives code 7.
                while (i + 1 < v.size() && digits < 4 && std::isxdigit(static_cast<unsigned char>(v[i + 1]))) {
                    code = code * 16 + static_cast<uint>(QByteArray(1, v[++i]).toUInt(nullptr, 16));
                    ++digits;
                }
                out += QString(QChar(static_cast<char16_t>(code))).toUtf8();
                break;
            }
            default: out += e; break;
        }
    }
    // Reaching the end means the quote was never closed; anything but spaces after it also rejects
    // the value.
    if (i >= v.size() || v.mid(i + 1).trimmed().size() != 0) return {};
    return QString::fromUtf8(out);
}

QVariant parseValue(const QByteArray& raw) {
    const QByteArray v = raw.trimmed();
    if (v.startsWith('"')) {
        QVariant text = quotedText(v);
        // A broken quoted value is kept whole and untrimmed as raw bytes, so it is written back
        // unchanged.
        return text.isValid() ? text : QVariant(raw);
    }
    // A list (unquoted comma), a typed "@..." value or an escape: not ours to decode.
    if (v.startsWith('@') || v.contains(',') || v.contains('\\') || v.contains('"')) return QVariant(raw);
    return QString::fromUtf8(v);
}

bool needsQuotes(const QString& s) {
    // Quoted when an unquoted write would read back differently: parseValue trims outer spaces and
    // keeps raw anything starting with '@' or holding a comma, backslash or quote.
    if (s.isEmpty() || s.front().isSpace() || s.back().isSpace() || s.startsWith('@')) return true;
    for (QChar c : s)
        if (c == ',' || c == '"' || c == '\\' || c == ';' || c == '=' || c == '#' || c.unicode() < 0x20) return true;
    return false;
}

QByteArray quoted(const QString& s) {
    QByteArray out = "\"";
    for (QChar c : s) {
        switch (c.unicode()) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Other control characters become \x and their hex code, which quotedText's 'x'
                // case reads back.
                if (c.unicode() < 0x20)
                    out += "\\x" + QByteArray::number(c.unicode(), 16);
                else
                    out += QString(c).toUtf8();
        }
    }
    return out + "\"";
}

QByteArray valueText(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QByteArray: return v.toByteArray();  // kept raw as it was read
        case QMetaType::QString: {
            const QString s = v.toString();
            return needsQuotes(s) ? quoted(s) : s.toUtf8();
        }
        default: return v.toString().toUtf8();
    }
}

}  // namespace

bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map) {
    QByteArray section;
    for (QByteArray line : device.readAll().split('\n')) {
        line = line.trimmed();
        // Only whole-line comments count, so a ';' inside a value stays part of it.
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            const int end = line.indexOf(']');
            // "[Audio]" gives the section Audio; "[]" or a line with no ']' gives no section.
            section = end > 1 ? line.mid(1, end - 1).trimmed() : QByteArray();
            // Keys under [General] read back without a prefix, matching how writeSettingsFile
            // places keys that have no slash.
            if (section.compare("General", Qt::CaseInsensitive) == 0) section.clear();
            continue;
        }
        const int eq = line.indexOf('=');
        // Lines without '=' or with an empty key are dropped.
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        // Under [Audio], x=1 becomes the key Audio/x.
        const QString name = QString::fromUtf8(section.isEmpty() ? key : section + '/' + key);
        map.insert(name, parseValue(line.mid(eq + 1)));
    }
    // Unusable lines are skipped, so reading never fails as a whole.
    return true;
}

bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map) {
    QByteArray general, others;
    QByteArray section;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Audio/x goes under [Audio] as x=..., a key without a slash under [General].
        const int slash = static_cast<int>(it.key().lastIndexOf('/'));
        const QByteArray line = it.key().mid(slash + 1).toUtf8() + '=' + valueText(it.value()) + '\n';
        if (slash < 0) {
            general += line;
            continue;
        }
        const QByteArray s = it.key().left(slash).toUtf8();
        // A header is written whenever the section differs from the previous key's, taken in the
        // map's key order.
        if (s != section) {
            others += "\n[" + s + "]\n";
            section = s;
        }
        others += line;
    }
    // [General] comes first so its keys are not read as part of the last section.
    return device.write("[General]\n" + general + others) >= 0;
}

QSettings::Format settingsFileFormat() {
    // The static registers the format on the first call only; later calls return the same one.
    static const QSettings::Format format = QSettings::registerFormat("conf", readSettingsFile, writeSettingsFile);
    return format;
}
