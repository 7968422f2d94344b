// SPDX-License-Identifier: MIT
// The least a command needs to run in a benchmark: a real preview box, a dialog that always answers
// with one path, and a host whose window calls cost nothing beyond running waiting events.
#pragma once

#include "bench/Capture.h"
#include "desktop/CommandHost.h"
#include "desktop/CommonDialog.h"
#include "desktop/PictureBox.h"
#include "testing/Fakes.h"

#include <QCoreApplication>

#include <string>

namespace bench {

class BenchHost final : public desktop::CommandHost {
public:
    std::string status;
    desktop::PictureBox preview{32, 32, desktop::KeyColor};

    void SetStatusText(std::string_view text) override { status = text; }
    desktop::PictureBox& Preview() override { return preview; }
    void SetMousePointer(desktop::MousePointer) override {}
    void SloP() override {}
    void Repaint() override {}
    void DoEvents() override { QCoreApplication::processEvents(); }
};

// The dialog that answers every question with path.
inline testing_support::ScriptedDialog FixedDialog(std::string path) {
    testing_support::ScriptedDialog dialog;
    dialog.otherwise = std::move(path);
    return dialog;
}

// Sets QT_QPA_PLATFORM to offscreen unless the caller chose a platform; call before the application.
inline void PreferOffscreen() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
