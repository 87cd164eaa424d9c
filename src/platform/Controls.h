#pragma once

// The component classes the windows are built from. Each keeps the class name the language
// files key by (Qt's meta-object reports it), so a control's C++ class is its kind.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

class QToolButton;

// A font by the family the windows were designed with ("MS Sans Serif", "Courier New"),
// falling back to a metric look-alike where the machine lacks it.
QFont classicFont(const QString &family, int pointSize, bool bold = false);

class TLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent);
    // The label grows or shrinks to its caption from where it stands, as the designed
    // labels do; a word-wrapping label keeps its size.
    void setText(const QString &caption);
};

// A label with a sunken border, used for one-character displays.
class TStaticText : public QLabel
{
    Q_OBJECT
public:
    explicit TStaticText(QWidget *parent);
};

class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent);
};

class TListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TListBox(QWidget *parent);
};

class TMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent);
};

class TButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TButton(QWidget *parent);

    // Enter pressed in a control that does not take it clicks the default button;
    // Escape clicks the cancel button.
    bool isDefaultButton() const { return m_default; }
    void setDefaultButton(bool on) { m_default = on; }
    bool isCancelButton() const { return m_cancel; }
    void setCancelButton(bool on) { m_cancel = on; }
    // The result a click gives the button's form before the click handlers run.
    int modalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

private:
    bool m_default = false;
    bool m_cancel = false;
    int m_modalResult = 0;
};

// A button of a standard kind: OK is the default button and answers mrOk, Cancel is the
// cancel button and answers mrCancel.
class TBitBtn : public TButton
{
    Q_OBJECT
public:
    enum class Kind { Custom, OK, Cancel };
    explicit TBitBtn(QWidget *parent, Kind kind = Kind::Custom);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class TCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TCheckBox(QWidget *parent);
};

// A drop-down list to choose from (not editable unless the caller makes it so).
class TComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TComboBox(QWidget *parent);
};

class TRadioButton : public QRadioButton
{
    Q_OBJECT
public:
    explicit TRadioButton(QWidget *parent);
};

class TGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TGroupBox(QWidget *parent);
};

// A group box of radio buttons, one per item.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget *parent);
    QStringList items() const;
    void setItems(const QStringList &items);
    void setItem(int index, const QString &text);

private:
    QList<QRadioButton *> m_buttons;
};

class TPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent);
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
};

// Two small arrow buttons on top of each other.
class TSpinButton : public QWidget
{
    Q_OBJECT
public:
    explicit TSpinButton(QWidget *parent);
    void clickUp();
    void clickDown();

signals:
    void upClicked();
    void downClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_up;
    QToolButton *m_down;
};

class TProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit TProgressBar(QWidget *parent);
};

// A grid of texts addressed (column, row). The first FixedRows rows are a header the user
// cannot edit. A cell holding only the byte 0 looks empty.
class TStringGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit TStringGrid(QWidget *parent);

    void setGridSize(int columns, int rows, int fixedRows, int fixedColumns = 0);
    int fixedRows() const { return m_fixedRows; }
    int fixedColumns() const { return m_fixedColumns; }
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString &text);
    // Stores text as if the user had typed it into the cell's editor.
    void editCell(int column, int row, const QString &text);

signals:
    // After the cell editor stored its text into (column, row).
    void editTextSet(int column, int row, const QString &value);

private:
    int m_fixedRows = 0;
    int m_fixedColumns = 0;
};

class TTabbedNotebook : public QTabWidget
{
    Q_OBJECT
public:
    explicit TTabbedNotebook(QWidget *parent);
    // A page is named by its designed caption, which is also its object name: the language
    // files change the caption, the name stays.
    QWidget *addPage(const QString &name);
    // The same, put in before the page at that index.
    QWidget *insertPage(int index, const QString &name);
    QString activePage() const;
    void setActivePage(const QString &name);
};

class TMenuItem : public QAction
{
    Q_OBJECT
public:
    explicit TMenuItem(QObject *parent);
    // Makes this item a menu and adds item to it.
    void addItem(TMenuItem *item);
};

class TMainMenu : public QMenuBar
{
    Q_OBJECT
public:
    explicit TMainMenu(QWidget *parent);
    void addItem(TMenuItem *item) { addAction(item); }
};

// The file dialog's settings and result. Shown through Dialogs::executeOpenDialog.
class TOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TOpenDialog(QObject *parent);

    QString fileName;
    QString initialDir;
    QString filter; // "Description|*.EXT|Description|*.*"
    int filterIndex = 1;
    // The dialog names a file to write: its button says so. Replacing a file is asked about
    // by the caller, which knows what the file is.
    bool forSaving = false;

    // True when the user confirmed a file; fileName then holds its full path.
    bool execute();
};
