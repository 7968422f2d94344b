// SPDX-License-Identifier: MIT
#include "desktop/qt/IconTheme.h"

#include "formats/IconThemeIndex.h"
#include "io/RegularFile.h"
#include "io/WholeFile.h"
#include "raster/qt/QtPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

#include <algorithm>

namespace desktop {

namespace {

// The last two names IconFor tries, after the type's own icon name and its generic one.
const QString GenericFileIcon = QStringLiteral("application-x-generic");
const QString GenericTextIcon = QStringLiteral("text-x-generic");
// Caps the breadth-first walk in ThemeChain at 16 themes, so a long or looping Inherits chain
// still ends; the fallback theme and hicolor are appended after the cap.
constexpr qsizetype MaxThemes = 16;

// The theme's bitmap of that size, else its scalable picture drawn at it, else the nearest larger
// bitmap scaled down. Qt hands back the nearest bitmap by distance and never enlarges it, so on its
// own it answers 256 with a 48 when the theme has 48 and 512, and 24 with a 22.
QImage RenderAt(const QIcon& icon, int size) {
    // Qt is asked at device ratio 1. A null picture, or one already at least size on its longer
    // side, is returned as Qt drew it.
    QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    if (image.isNull() || std::max(image.width(), image.height()) >= size)
        return image;
    // larger becomes the smallest available side above size, largest the biggest side of all. For
    // a theme with 48 and 512 asked for 256, larger is 512 and largest is 512.
    int larger = 0;
    int largest = 0;
    for (const QSize& available : icon.availableSizes()) {
        const int side = std::max(available.width(), available.height());
        if (side > size && (larger == 0 || side < larger))
            larger = side;
        largest = std::max(largest, side);
    }
    // With nothing larger, the largest there is, enlarged.
    const int from = larger != 0 ? larger : largest;
    // A redraw happens only when that source beats what Qt handed back. In the 256 example Qt gave
    // 48, so the icon is drawn again at 512 and fitted down to 256.
    if (from > std::max(image.width(), image.height()))
        image = icon.pixmap(QSize(from, from), 1.0).toImage();
    return raster::FitPremultiplied(image, raster::WithinBox(image.size(), size));
}

// The index of the theme in the first search folder that has one.
std::optional<formats::IconThemeIndex> ReadIndex(const QString& theme, const QStringList& searchPaths) {
    // Folders are tried in order. The first one that has an index.theme decides, and an unreadable
    // or malformed index there ends the search without trying later folders.
    for (const QString& base : searchPaths) {
        const QString path = base + QLatin1Char('/') + theme + QStringLiteral("/index.theme");
        const io::RegularFile file = io::RegularFile::Open(QFile::encodeName(path).toStdString());
        if (!file)
            continue;
        const io::Contents text = io::ReadWhole(file.fd(), formats::MaxIconThemeIndexBytes);
        if (!text)
            return std::nullopt;
        formats::ErrorOr<formats::IconThemeIndex> index = formats::ReadIconThemeIndex(text.bytes);
        if (!index)
            return std::nullopt;
        return std::move(*index);
    }
    return std::nullopt;
}

} // namespace

QStringList XdgIconFolders() {
    QStringList dataDirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or empty XDG_DATA_HOME falls back to ~/.local/share under the home folder.
    dataDirs << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    // SkipEmptyParts drops the empty entries that doubled or trailing colons would give.
    dataDirs << (system.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : system)
                    .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList folders;
    for (const QString& dir : dataDirs)
        folders << dir + QStringLiteral("/icons");
    return folders;
}

// MayChoose lets this lookup set our own theme when the current one has none of the names.
QString IconTheme::IconFor(const QMimeType& type) {
    return FirstOf({type.iconName(), type.genericIconName(), GenericFileIcon, GenericTextIcon},
                   Choice::MayChoose);
}

QString IconTheme::FirstOf(const QStringList& names, Choice choice) {
    auto firstKnown = [&names] {
        for (const QString& name : names)
            if (!name.isEmpty() && QIcon::hasThemeIcon(name))
                return name;
        return QString();
    };
    QString name = firstKnown();
    // Our own theme is set at most once per IconTheme. With Keep, a name that isn't found just
    // yields an empty string. Qt's theme settings are process-wide.
    if (name.isEmpty() && choice == Choice::MayChoose && !ownThemeSet_) {
        ownThemeSet_ = true;
        // Search paths, theme and fallback are all set before the names are tried again.
        QIcon::setThemeSearchPaths(XdgIconFolders());
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        name = firstKnown();
    }
    return name;
}

QStringList IconTheme::ThemeChain(const QStringList& searchPaths) {
    QStringList chain{QIcon::themeName()};
    // Breadth first through Inherits, as far as themes go in practice; hicolor always comes last.
    for (qsizetype i = 0; i < chain.size() && chain.size() < MaxThemes; ++i) {
        // Called for its side effect of filling inherits_. A theme with no readable index gets no
        // entry, so value() gives it no parents.
        FixedFolders(chain[i], searchPaths);
        for (const QString& parent : inherits_.value(chain[i]))
            if (!chain.contains(parent))
                chain << parent;
    }
    for (const QString& last : {QIcon::fallbackThemeName(), QStringLiteral("hicolor")})
        if (!last.isEmpty() && !chain.contains(last))
            chain << last;
    return chain;
}

const QMultiHash<int, QString>& IconTheme::FixedFolders(const QString& theme,
                                                        const QStringList& searchPaths) {
    // The search paths are part of the key, so indexes are read anew once FirstOf has changed Qt's
    // search paths.
    const QString key = searchPaths.join(QLatin1Char(':')) + QLatin1Char('|') + theme;
    if (const auto found = fixedFolders_.constFind(key); found != fixedFolders_.constEnd())
        return *found;
    QMultiHash<int, QString> folders;
    if (const std::optional<formats::IconThemeIndex> index = ReadIndex(theme, searchPaths)) {
        QStringList inherits;
        for (const std::string& parent : index->inherits)
            inherits << QString::fromStdString(parent);
        inherits_[theme] = inherits;
        for (const formats::IconThemeFolder& folder : index->folders)
            if (folder.type != formats::IconThemeFolder::Type::Scalable && folder.scale == 1)
                folders.insert(folder.size, QString::fromStdString(folder.name));
    }
    // The result is cached even when empty, so a theme without an index is not looked for again.
    return *fixedFolders_.insert(key, folders);
}

QImage IconTheme::OwnBitmap(const QString& name, int size, const QImage& chosen) {
    // Only a picture drawn at exactly size x size is compared. One that was scaled never matches a
    // stored bitmap.
    if (chosen.size() != QSize(size, size))
        return {};
    const QStringList searchPaths = QIcon::themeSearchPaths();
    // The comparison is made in premultiplied form, the form Qt drew in. A match returns the
    // file's unrounded ARGB32 pixels instead.
    const QImage premultiplied = chosen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const QString& theme : ThemeChain(searchPaths)) {
        const QList<QString> folders = FixedFolders(theme, searchPaths).values(size);
        for (const QString& folder : folders) {
            for (const QString& base : searchPaths) {
                const QString file = base + QLatin1Char('/') + theme + QLatin1Char('/') + folder +
                                     QLatin1Char('/') + name + QStringLiteral(".png");
                if (!QFileInfo(file).isFile())
                    continue;
                QImage own = QImage(file).convertToFormat(QImage::Format_ARGB32);
                // Another theme's picture of the name, or another file altogether, is not taken.
                if (own.size() == chosen.size() &&
                    own.convertToFormat(QImage::Format_ARGB32_Premultiplied) == premultiplied)
                    return own;
                // The first existing file in chain order decides. If its pixels differ, no later
                // theme or folder is tried.
                return {};
            }
        }
    }
    return {};
}

std::optional<raster::ArgbImage> IconTheme::Render(const std::string& iconName, int size, Pixels pixels) {
    const QIcon icon = QIcon::fromTheme(QString::fromStdString(iconName));
    // A missing icon or a size of zero or less gives nothing.
    if (icon.isNull() || size <= 0)
        return std::nullopt;
    QImage image = RenderAt(icon, size);
    if (image.isNull())
        return std::nullopt;
    // AsDrawn keeps Qt's rounded pixels even when the stored bitmap matches.
    if (pixels == Pixels::AsStored) {
        if (QImage own = OwnBitmap(icon.name(), size, image); !own.isNull())
            image = std::move(own);
    }
    return raster::ToArgbImage(std::move(image));
}

} // namespace desktop
