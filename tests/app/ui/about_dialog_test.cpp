// The about box: what it shows and that "确定" closes it.
#include "app/ui/about_dialog.h"

#include "../../output/ui/ui_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using namespace tarvimo::test;
using tarvimo::app::ui::AboutDialog;

TEST(AboutBox, ShowsTheProductItsVersionAndQtAndCloses)
{
    // The icon is cleared so this test does not depend on one set by another test.
    QApplication::setWindowIcon(QIcon());
    AboutDialog d;
    d.show();
    EXPECT_EQ(d.windowTitle(), q("关于 Tarvimo"));
    EXPECT_EQ(control<QLabel>(&d, "title")->text(), QStringLiteral("Tarvimo"));
    const QString version = control<QLabel>(&d, "version")->text();
    // The version must be three dot-separated numbers after the label.
    EXPECT_TRUE(QRegularExpression(q("^版本 \\d+\\.\\d+\\.\\d+$")).match(version).hasMatch()) << version.toStdString();
    EXPECT_EQ(control<QLabel>(&d, "description")->text(), q("企业名录与联系方式采集工具"));
    EXPECT_EQ(control<QLabel>(&d, "qtVersion")->text(), q("基于 Qt ") + QString::fromLatin1(qVersion()));
    // Every line fits: nothing is cut by the dialog's width.
    for (const char* name : {"title", "version", "description", "qtVersion"}) {
        auto* l = control<QLabel>(&d, name);
        // Each label is at least as wide as its size hint, so no text is cut.
        EXPECT_GE(l->width(), l->sizeHint().width()) << name;
    }
    auto* ok = control<QPushButton>(&d, "ok");
    EXPECT_EQ(ok->text(), q("确定"));
    click(ok);
    EXPECT_FALSE(d.isVisible());
    // OK accepts the dialog and hides it.
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(AboutBox, ShowsTheApplicationIconAndRunsModallyUntilOk)
{
    QPixmap square(32, 32);
    square.fill(Qt::darkGreen);
    QApplication::setWindowIcon(QIcon(square));
    // The callback runs while the dialog is modal. `showAboutBox` blocks until OK is pressed, and
    // `seen` confirms the callback ran.
    OnModal<AboutDialog> press([](AboutDialog& d) {
        EXPECT_FALSE(control<QLabel>(&d, "icon")->pixmap().isNull());
        click(control<QPushButton>(&d, "ok"));
    });
    tarvimo::app::ui::showAboutBox(nullptr);
    EXPECT_TRUE(press.seen);
    // The icon is cleared again for the tests that follow.
    QApplication::setWindowIcon(QIcon());
}
