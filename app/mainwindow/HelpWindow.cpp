/*
 * Builds a framed window whose only content is a text editor filled with a fixed rich text, and a
 * dialog that gets just a name and a title. The editor is handed to the window as its Qt parent,
 * so neither class deletes anything itself.
 */
#include "mainwindow/HelpWindow.h"

#include <QMetaObject>
#include <QTextEdit>
#include <QVBoxLayout>

help::help(QWidget* parent)
    : QFrame(parent)
{
    if (objectName().isEmpty()) {
        setObjectName("help");
    }
    resize(400, 818);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setWindowTitle(tr("Help Window - ZT57"));
    m_helpTextEdit = new QTextEdit(this);
    m_helpTextEdit->setObjectName("helpTextEdit");
    // At 400 x 818 the text lies at (13, 10), 371 x 791; a smaller window
    // (a small screen) keeps the margins and shrinks the text.
    auto* layout = new QVBoxLayout(this);
    // The right and bottom margins are what the window size leaves over: 400 - 13 - 371 = 16 and
    // 818 - 10 - 791 = 17.
    layout->setContentsMargins(13, 10, 400 - 13 - 371, 818 - 10 - 791);
    layout->addWidget(m_helpTextEdit);
    QMetaObject::connectSlotsByName(this);

    m_helpTextEdit->insertHtml(
        "<img src=\"velmarinthVornex_32x32.bmp\" width=\"32\" height=\"32\"/><br/><br/>"
        "<b>Color Transformation Control</b><br/><br/>"
        "The Color Transformation is a linear operation taking as input a triplet of Components (C0, C1, C2) for a "
        "color pixel (Typicaly: R_in, G_in, B_in representing a RGB color pixel). This triplet is first multiplied "
        "by a 3x3 matrix and then added to an offset triplet.<br/><br/>"
        "The equation is given by:");
}

help::~help() = default;

SystemInformation::SystemInformation(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("SystemInformation");
    setWindowTitle("System Information");
}

SystemInformation::~SystemInformation() = default;
