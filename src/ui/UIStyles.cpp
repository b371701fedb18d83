/*
 * Supplies the main window's look as one Qt style sheet, held in a raw string literal and returned
 * as a QString. Vellumine sets it on itself while configuring the window; a widget's own sheet,
 * such as the header labels' or the Clear button's, wins over these rules.
 */
#include "UIStyles.h"

using namespace Qt::StringLiterals;

// Qt parses the text at run time, so a mistyped rule still compiles. Sizes here bind code
// elsewhere: the Clear button's narrower padding answers the 16px set for QPushButton.
QString UIStyles::get_stylesheet()
{
    // A type selector also matches every derived class: the "QFrame" rule reaches
    // the splitter, both header labels and the conversation list as well.
    return uR"(QMainWindow {
    background-color: #F7FAFC;
}
QFrame {
    background-color: white;
    border: 1px solid #E2E8F0;
}
QScrollBar:vertical {
    border: none;
    background-color: #F7FAFC;
    width: 8px;
    border-radius: 4px;
}
QScrollBar::handle:vertical {
    background-color: #CBD5E0;
    border-radius: 4px;
    min-height: 20px;
}
QLineEdit {
    border: 1px solid #E2E8F0;
    border-radius: 6px;
    padding: 6px;
    background-color: white;
    font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif';
    font-size: 10pt;
}
QLineEdit:focus {
    border-color: #10A37F;
}
QPushButton {
    background-color: #D97706;
    color: white;
    border: none;
    border-radius: 6px;
    padding: 8px 16px;
    font-weight: 500;
    font-size: 10pt;
}
QPushButton:hover {
    background-color: #B45309;
}
QListWidget {
    border: 1px solid #E2E8F0;
    border-radius: 6px;
    background-color: white;
    outline: none;
}
QListWidget::item {
    padding: 6px;
    border-bottom: 1px solid #F7FAFC;
}
QListWidget::item:selected {
    border-radius: 6px;
    background-color: #FAD691;
    color: #1A202C;
}
)"_s;
}
