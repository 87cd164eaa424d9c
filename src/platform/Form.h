#pragma once

// A window of the program: a fixed client area of its own size under an optional main menu,
// its named components in creation order, default and cancel buttons, and a modal show
// that ends when a button gives the form a modal result.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include "platform/Dialogs.h"

// Connects a signal to a handler that takes no arguments, run through RunHandler so an
// exception reaches the default error box instead of the event loop.
template<class Sender, class Signal, class Receiver>
void connectHandler(Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)())
{
    QObject::connect(sender, signal, receiver,
                     [receiver, handler] { RunHandler([=] { (receiver->*handler)(); }); });
}

class TMainMenu;
class QEventLoop;

class TForm : public QWidget
{
    Q_OBJECT
public:
    TForm(const QString &name, QWidget *parent = nullptr);
    ~TForm() override;

    QString Name() const { return objectName(); }

    // The screen's list of existing windows, in the order they were created.
    static const QList<TForm *> &screenForms();

    // The area the controls are placed in; its size is the form's client size.
    QWidget *client() const { return m_client; }
    void setClientSize(int width, int height);
    // A form the user can resize: its client area is as large as the window.
    void setResizable(int width, int height);
    // The height with the title bar and borders, as the window system draws them.
    void setOuterHeight(int height);
    void setMainMenu(TMainMenu *menu);

    // Gives a component its name and records it as the form's, in creation order.
    template<class T>
    T *add(T *component, const QString &name)
    {
        component->setObjectName(name);
        m_components.append(component);
        return component;
    }
    const QList<QObject *> &components() const { return m_components; }

    // A text of the form's own for its message boxes, kept in a hidden label of that name,
    // so that the language files carry it like a caption: text until a language replaces it.
    void addMessageText(const QString &name, const QString &text);
    // The current text of such a label; empty for a name never added.
    QString messageText(const QString &name) const;

    int modalResult() const { return m_modalResult; }
    void setModalResult(int result);
    // Shows the form modally until a modal result is set or it is closed; answers the result.
    int showModal();

signals:
    void activated();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void clickButtonWhere(const std::function<bool(const class TButton *)> &matches);

    QWidget *m_client;
    QWidget *m_messageTexts = nullptr; // hidden: holds the labels of addMessageText
    QList<QObject *> m_components;
    int m_modalResult = 0;
    QEventLoop *m_modalLoop = nullptr;
};
