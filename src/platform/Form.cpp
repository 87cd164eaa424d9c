/*
 * Implements a window whose vertical layout holds one client widget under an optional menu bar.
 * Construction and destruction keep a shared list of the existing forms up to date. Components
 * recorded through add are what the keyboard handling searches for a default or cancel button.
 * showModal runs a local event loop, which setModalResult and closeEvent end through m_modalLoop,
 * a pointer that is set only while that loop is in use.
 */
#include "platform/Form.h"

#include "platform/Controls.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

QList<TForm *> &existingForms()
{
    static QList<TForm *> forms;
    return forms;
}

} // namespace

const QList<TForm *> &TForm::screenForms()
{
    return existingForms();
}

TForm::TForm(const QString &name, QWidget *parent) : QWidget(parent), m_client(new QWidget(this))
{
    existingForms().append(this);
    setObjectName(name);
    m_client->setObjectName(QStringLiteral("client"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window takes its size from its contents, so setClientSize sizes the whole form and the
    // user cannot drag it larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_client);
}

TForm::~TForm()
{
    existingForms().removeOne(this);
}

void TForm::setClientSize(int width, int height)
{
    m_client->setFixedSize(width, height);
}

void TForm::setResizable(int width, int height)
{
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // setClientSize pins the client by an equal minimum and maximum; both are opened again so that
    // the client follows the window.
    m_client->setMinimumSize(0, 0);
    m_client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(width, height);
}

void TForm::setOuterHeight(int height)
{
    // The frame can be measured only once the window is shown. With 30 pixels of frame, an outer
    // height of 400 resizes to 370; a hidden form gets the full 400.
    const int frame = isVisible() ? frameGeometry().height() - geometry().height() : 0;
    resize(width(), height - frame);
}

void TForm::setMainMenu(TMainMenu *menu)
{
    static_cast<QVBoxLayout *>(layout())->setMenuBar(menu);
}

void TForm::addMessageText(const QString &name, const QString &text)
{
    if (!m_messageTexts) {
        m_messageTexts = new QWidget(this);
        // Hidden explicitly, or showing the form would show this child and its labels as well.
        m_messageTexts->hide();
    }
    add(new TLabel(m_messageTexts), name)->setText(text);
}

QString TForm::messageText(const QString &name) const
{
    const auto *label = m_messageTexts ? m_messageTexts->findChild<TLabel *>(name) : nullptr;
    return label ? label->text() : QString();
}

void TForm::setModalResult(int result)
{
    // The result is stored even when no modal loop runs; mrNone never ends a loop.
    m_modalResult = result;
    if (result != mrNone && m_modalLoop)
        m_modalLoop->quit();
}

int TForm::showModal()
{
    QEventLoop loop;
    m_modalLoop = &loop;
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    // A click handler may set the result back to none to keep the form open.
    do {
        // quit only asks the loop to end, so the click handler that led to it finishes first. If
        // the result is mrNone again by then and the form is still visible, the loop is entered
        // anew; a closed form is no longer visible and gets out.
        loop.exec(QEventLoop::DialogExec);
    } while (m_modalResult == mrNone && isVisible());
    m_modalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    // Closing the window sets no result, so it counts as a cancel.
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    return m_modalResult;
}

bool TForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        emit activated();
    return QWidget::event(event);
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // Keys reach the form when the focused control did not take them.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        // The keypad's Enter carries KeypadModifier, which is therefore let through; with Shift,
        // Ctrl or Alt held, the key gets Qt's normal handling.
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused push button takes Enter; a check box or radio button does not (Space
        // toggles it), so Enter there clicks the default button.
        if (auto *focused = qobject_cast<TButton *>(QApplication::focusWidget());
            focused && isAncestorOf(focused)) {
            focused->click();
        } else {
            clickButtonWhere([](const TButton *b) { return b->isDefaultButton(); });
        }
        break;
    case Qt::Key_Escape:
        clickButtonWhere([](const TButton *b) { return b->isCancelButton(); });
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (m_modalLoop)
        m_modalLoop->quit();
    QWidget::closeEvent(event);
}

void TForm::clickButtonWhere(const std::function<bool(const TButton *)> &matches)
{
    for (QObject *component : std::as_const(m_components)) {
        auto *button = qobject_cast<TButton *>(component);
        // The first match in creation order wins. isVisibleTo skips a button hidden within the
        // form, for example on a tab page that is not shown, and Escape or Enter does nothing when
        // no button fits.
        if (button && matches(button) && button->isEnabled() && button->isVisibleTo(this)) {
            button->click();
            return;
        }
    }
}
