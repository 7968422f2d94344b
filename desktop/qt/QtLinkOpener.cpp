// SPDX-License-Identifier: MIT
#include "desktop/qt/QtLinkOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace desktop {

bool QtLinkOpener::OpenLink(std::string_view address) {
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                   QUrl::StrictMode);
    // Web pages only: an address can never make the desktop open a local file or start a program.
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace desktop
