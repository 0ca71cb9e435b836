#include "files/SaveFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <memory>

#include "files/MidiExport.h"

namespace {

// The finished file is renamed over the target: over a pipe or a device node
// that would put a plain file in its place. A link to a plain file is followed.
bool replaceable(const QString& fileName) {
    const QFileInfo target(fileName);
    return !target.exists() || target.isFile();
}

}  // namespace

bool saveRawFile(const QString& fileName, const uint8_t* data, int32_t count) {
    if (!replaceable(fileName)) return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(reinterpret_cast<const char*>(data), count) == count && file.commit();
}

bool saveMidiFile(const QString& fileName, const uint8_t* recBuffer, int32_t recCount, uint32_t* recTimes,
                  float tempoBpm, int32_t division) {
    if (!replaceable(fileName)) return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(midiFileCapacity(recCount));
    const auto size =
        static_cast<qint64>(buildMidiFile(bytes.get(), recBuffer, recCount, recTimes, tempoBpm, division));
    return file.write(reinterpret_cast<const char*>(bytes.get()), size) == size && file.commit();
}
