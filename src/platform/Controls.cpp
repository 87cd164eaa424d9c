/*
 * Builds the windows' controls as thin subclasses of Qt widgets, whose constructors set looks and
 * defaults. A button's click hands its modal result to the TForm it sits in, and a grid edit goes
 * from the cell editor through a delegate into the table and then out as editTextSet. Notebook
 * pages are found by object name rather than by tab caption. The open dialog passes itself to
 * Dialogs, which writes the outcome back into its fields.
 */
#include "platform/Controls.h"

#include "platform/Dialogs.h"
#include "platform/Form.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

QFont classicFont(const QString &family, int pointSize, bool bold)
{
    // The substitution table belongs to the whole application, so a static initialiser fills it
    // once, on the first call, before a font is made here.
    static const bool substitutesInstalled = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitutions(
            QStringLiteral("Courier New"),
            {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
        return true;
    }();
    Q_UNUSED(substitutesInstalled);
    QFont font(family, pointSize);
    font.setBold(bold);
    if (family == QLatin1String("Courier New"))
        font.setStyleHint(QFont::TypeWriter);
    else
        font.setStyleHint(QFont::SansSerif);
    return font;
}

// Captions come from language files that users edit: they are drawn as written, never as
// markup.
TLabel::TLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void TLabel::setText(const QString &caption)
{
    // QLabel::setText is not virtual, so a call through a QLabel pointer changes the text without
    // resizing the label.
    QLabel::setText(caption);
    if (!wordWrap())
        adjustSize();
}

TStaticText::TStaticText(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A framed label indents its text by half an "x", which cuts a one-character display.
    setIndent(0);
}

TEdit::TEdit(QWidget *parent) : QLineEdit(parent) { }

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent) { }

TListBox::TListBox(QWidget *parent) : QListWidget(parent) { }

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    // Connected first, so the form has its result before any click handler runs.
    connect(this, &QPushButton::clicked, this, [this] {
        // The window is looked up at click time, so a button moved to another form answers to that
        // one. With mrNone, or in a window that is no TForm, no result is set.
        if (m_modalResult != mrNone)
            if (auto *form = qobject_cast<TForm *>(window()))
                form->setModalResult(m_modalResult);
    });
}

TBitBtn::TBitBtn(QWidget *parent, Kind kind) : TButton(parent), m_kind(kind)
{
    if (kind == Kind::OK) {
        setDefaultButton(true);
        setModalResult(mrOk);
    } else if (kind == Kind::Cancel) {
        setCancelButton(true);
        setModalResult(mrCancel);
    }
}

TCheckBox::TCheckBox(QWidget *parent) : QCheckBox(parent) { }

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent) { }

TRadioButton::TRadioButton(QWidget *parent) : QRadioButton(parent) { }

TGroupBox::TGroupBox(QWidget *parent) : QGroupBox(parent) { }

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent)
{
    new QVBoxLayout(this);
}

QStringList TRadioGroup::items() const
{
    QStringList texts;
    for (const QRadioButton *button : m_buttons)
        texts << button->text();
    return texts;
}

void TRadioGroup::setItems(const QStringList &items)
{
    // Deleting a button also takes it out of the layout, so the old items leave nothing behind.
    // The new buttons start unchecked: an earlier choice does not carry over.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (const QString &text : items) {
        auto *button = new QRadioButton(text, this);
        layout()->addWidget(button);
        m_buttons << button;
    }
}

void TRadioGroup::setItem(int index, const QString &text)
{
    if (index >= 0 && index < m_buttons.size())
        m_buttons[index]->setText(text);
}

TPanel::TPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
}

void TPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!m_caption.isEmpty()) {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, m_caption);
    }
}

TSpinButton::TSpinButton(QWidget *parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton *button : {m_up, m_down}) {
        // Holding the mouse down repeats clicked, and with it upClicked or downClicked. NoFocus
        // keeps the focus on the outer widget, whose keyPressEvent handles the arrow keys.
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    setFocusPolicy(Qt::TabFocus);
    connect(m_up, &QToolButton::clicked, this, &TSpinButton::upClicked);
    connect(m_down, &QToolButton::clicked, this, &TSpinButton::downClicked);
}

void TSpinButton::clickUp()
{
    m_up->click();
}

void TSpinButton::clickDown()
{
    m_down->click();
}

void TSpinButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up)
        clickUp();
    else if (event->key() == Qt::Key_Down)
        clickDown();
    else
        QWidget::keyPressEvent(event);
}

void TSpinButton::resizeEvent(QResizeEvent *)
{
    // The lower button takes the odd pixel: a height of 25 gives 12 above and 13 below, with no
    // gap.
    const int upHeight = height() / 2;
    m_up->setGeometry(0, 0, width(), upHeight);
    m_down->setGeometry(0, upHeight, width(), height() - upHeight);
}

TProgressBar::TProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

namespace {

QString shownCellText(const QString &text)
{
    // The keep marker (the byte 0) must not show as a box or a stray glyph.
    return text == QString(QChar(0)) ? QString() : text;
}

// Stands between the grid's stored texts and what the user sees. Display and line editor read
// through shownCellText, which leaves the stored text untouched, and a finished edit is reported
// through the grid's editTextSet.
class StringGridDelegate : public QStyledItemDelegate
{
public:
    explicit StringGridDelegate(TStringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) { }

    QString displayText(const QVariant &value, const QLocale &) const override
    {
        return shownCellText(value.toString());
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setText(shownCellText(index.data(Qt::EditRole).toString()));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        // The base class stores the text first, so a handler of editTextSet that reads the cell
        // finds the new value. The signal takes column before row, the reverse of Qt's order.
        QStyledItemDelegate::setModelData(editor, model, index);
        emit m_grid->editTextSet(index.column(), index.row(),
                                 model->data(index, Qt::EditRole).toString());
    }

private:
    TStringGrid *m_grid;
};

} // namespace

TStringGrid::TStringGrid(QWidget *parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setShowGrid(true);
    // Cells are as narrow as one character; no padding, no ellipsis.
    setTextElideMode(Qt::ElideNone);
    setStyleSheet(QStringLiteral("QTableView::item { padding: 0px; }"));
    setItemDelegate(new StringGridDelegate(this));
}

void TStringGrid::setGridSize(int columns, int rows, int fixedRows, int fixedColumns)
{
    setColumnCount(columns);
    setRowCount(rows);
    // The counts must be set before the loop, because setCell reads them when it creates an item.
    // On a new grid with 3 rows and 1 fixed row, row 0 gets header items and rows 1 and 2 normal
    // ones.
    m_fixedRows = fixedRows;
    m_fixedColumns = fixedColumns;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            setCell(c, r, QString());
}

QString TStringGrid::cell(int column, int row) const
{
    const QTableWidgetItem *it = item(row, column);
    return it ? it->text() : QString();
}

void TStringGrid::setCell(int column, int row, const QString &text)
{
    QTableWidgetItem *it = item(row, column);
    if (!it) {
        it = new QTableWidgetItem;
        if (row < m_fixedRows || column < m_fixedColumns) {
            // Leaving out the editable and selectable flags is what locks a fixed cell. Flags and
            // background are chosen when the item is created; later calls change just the text.
            it->setFlags(Qt::ItemIsEnabled);
            it->setBackground(palette().button());
        }
        setItem(row, column, it);
    }
    it->setText(text);
}

void TStringGrid::editCell(int column, int row, const QString &text)
{
    // setCell emits no editTextSet, so the signal is raised here, after the text is stored, in the
    // same order as a real edit.
    setCell(column, row, text);
    emit editTextSet(column, row, text);
}

namespace {

// Tabs as low as their caption's line, as wide as their caption and a little margin (so that
// the six pages' tabs stand in one row of the window's width), and a one-pixel frame around
// the pages, so that a page holds the controls placed on it in the window's designed notebook
// size.
class NotebookStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        // Only a tab's height is replaced: a font line of 16 pixels gives 16 + 6 = 22. The base
        // style's width is kept.
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_TabBarTab)
            result.setHeight(option->fontMetrics.height() + kTabPadding);
        return result;
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 2 * kTabPadding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget) const override
    {
        if (element == SE_TabWidgetTabContents) {
            // The contents start from the pane's rectangle, one pixel in on each side: a 300 by
            // 200 pane leaves 298 by 198 for the page.
            const QRect pane = QProxyStyle::subElementRect(SE_TabWidgetTabPane, option, widget);
            return pane.adjusted(1, 1, -1, -1);
        }
        return QProxyStyle::subElementRect(element, option, widget);
    }

private:
    static constexpr int kTabPadding = 6;
};

} // namespace

TTabbedNotebook::TTabbedNotebook(QWidget *parent) : QTabWidget(parent)
{
    auto *style = new NotebookStyle;
    // setStyle does not take ownership, so the notebook becomes the style's parent and deletes it.
    // The tab bar needs its own call because a widget's style is not passed on to its children.
    style->setParent(this);
    setStyle(style);
    tabBar()->setStyle(style);
}

QWidget *TTabbedNotebook::addPage(const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    addTab(page, name);
    return page;
}

QWidget *TTabbedNotebook::insertPage(int index, const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    insertTab(index, page, name);
    return page;
}

QString TTabbedNotebook::activePage() const
{
    return currentWidget() ? currentWidget()->objectName() : QString();
}

void TTabbedNotebook::setActivePage(const QString &name)
{
    // A name that no page has leaves the current page as it is. The search runs to the end, so of
    // two pages with one name the later wins.
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == name)
            setCurrentIndex(i);
}

TMenuItem::TMenuItem(QObject *parent) : QAction(parent) { }

void TMenuItem::addItem(TMenuItem *item)
{
    // The submenu is made when the first item is added. An action does not own its menu, so the
    // menu gets the item's parent as its own when that is a widget.
    if (!menu<QMenu *>())
        setMenu(new QMenu(qobject_cast<QWidget *>(parent())));
    menu<QMenu *>()->addAction(item);
}

TMainMenu::TMainMenu(QWidget *parent) : QMenuBar(parent) { }

TOpenDialog::TOpenDialog(QObject *parent) : QObject(parent) { }

bool TOpenDialog::execute()
{
    return Dialogs::executeOpenDialog(*this);
}
