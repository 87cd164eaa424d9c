/*
 * Fills a list box or combo box from one registry key and turns a picked row into the matching
 * name or value. Setting the root or the key stores it and refills the list at once, and ShowStyle
 * decides what is read. Filling and resolving share one TRegistry member, so each sets the root
 * and opens the key anew. In the combo box a pick goes through Click, which resolves before it
 * emits, so a slot on clicked finds DragValue already set.
 */
#include "languages/RegCntrls.h"

#include "platform/Controls.h"
#include "platform/Dialogs.h"

#include <QListWidget>

namespace {

// Two roots have a handle here. Another, such as rtUSERS, gives nullopt, on which FillList returns
// and leaves the rows as they were.
std::optional<HKEY> handleOf(TRootKeys root)
{
    switch (root) {
    case rtCURRENT_USER:
        return HKEY_CURRENT_USER;
    case rtLOCAL_MACHINE:
        return HKEY_LOCAL_MACHINE;
    default:
        return std::nullopt;
    }
}

// The items of a list box or a combo box, read and replaced as a list.
QStringList itemsOfControl(QWidget *owner)
{
    QStringList items;
    if (auto *list = qobject_cast<QListWidget *>(owner))
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
    else if (auto *combo = qobject_cast<QComboBox *>(owner))
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    return items;
}

void setItemsOfControl(QWidget *owner, const QStringList &items)
{
    if (auto *list = qobject_cast<QListWidget *>(owner)) {
        list->clear();
        list->addItems(items);
    } else if (auto *combo = qobject_cast<QComboBox *>(owner)) {
        // The edit text is the user's; refilling the list keeps it.
        const QString text = combo->currentText();
        combo->clear();
        combo->addItems(items);
        // Refilling an emptied combo box can make its first item current and put that text into
        // the edit field, so the saved text goes back last.
        if (combo->isEditable())
            combo->setEditText(text);
    }
}

using KeyCloser = TRegistry::KeyCloser;

} // namespace

TRegCtrl::TRegCtrl(QWidget *owner) : m_owner(owner) { }

TRegCtrl::~TRegCtrl() = default;

void TRegCtrl::setRoot(TRootKeys root)
{
    m_root = root;
    m_rootHandle = handleOf(root);
    // Set even when the root has no handle, so users of the handle test both this flag and the
    // optional before dereferencing it.
    m_rootHandleSet = true;
    FillList();
}

// Before a root is chosen this only stores the key, since FillList returns early; the later
// setRoot then does the filling.
void TRegCtrl::setKey(const QString &key)
{
    m_key = key;
    FillList();
}

// Writes the fields directly because setRoot and setKey would each refill the list. The rows stay
// as they are until FillList is called.
void TRegCtrl::SetDefaults()
{
    ShowStyle = rsKeys;
    m_root = rtLOCAL_MACHINE;
    m_rootHandle = HKEY_LOCAL_MACHINE;
    m_rootHandleSet = true;
    m_key = QStringLiteral("\\SOFTWARE\\Orvanne\\");
}

void TRegCtrl::FillList()
{
    if (!qobject_cast<QListWidget *>(m_owner) && !qobject_cast<QComboBox *>(m_owner))
        return;
    if (!m_rootHandleSet || !m_rootHandle)
        return;
    m_registry.setRootKey(*m_rootHandle);
    // Built before the key is opened, so its destructor runs on each way out below, the failed
    // open included.
    KeyCloser closer {m_registry};
    if (!m_registry.OpenKey(m_key, false))
        return;
    switch (ShowStyle) {
    case rsKeys:
        setItemsOfControl(m_owner, m_registry.GetKeyNames());
        break;
    case rsNames:
        setItemsOfControl(m_owner, m_registry.GetValueNames());
        break;
    case rsValues: {
        // Each item starts as a value name and is overwritten by its display text once its type is
        // read, so rows keep the order of GetValueNames. A REG_DWORD of 5 shows as "5".
        QStringList items = m_registry.GetValueNames();
        for (QString &item : items) {
            switch (m_registry.GetDataType(item)) {
            case REG_SZ:
                item = m_registry.ReadString(item);
                break;
            case REG_EXPAND_SZ:
                item = QStringLiteral("ExpandedString type. Can not show");
                break;
            case REG_DWORD:
                item = QString::number(m_registry.ReadInteger(item));
                break;
            case REG_BINARY:
                item = QStringLiteral("Bynary type. Can not show");
                break;
            default:
                item = QStringLiteral("Unknown type. Can not show");
            }
        }
        setItemsOfControl(m_owner, items);
        break;
    }
    }
}

void TRegCtrl::ResolveSelection(const QStringList &items, int index)
{
    // Cleared first so that an earlier pick's result cannot survive. It stays empty for rsKeys and
    // when the style shown is already the one wanted.
    DragValue.clear();
    const QString item = index >= 0 && index < items.size() ? items[index] : QString();
    const bool rootSet = m_rootHandleSet && m_rootHandle;
    if (rootSet)
        m_registry.setRootKey(*m_rootHandle);
    KeyCloser closer {m_registry};
    // Without a root the store holds, no key opens.
    const auto openKey = [&] { return rootSet && m_registry.OpenKey(m_key, false); };
    if (ShowStyle == rsValues && DragStyle == grNames) {
        // Values shown, names wanted: the first value whose text is the item.
        if (!openKey())
            return;
        for (const QString &name : m_registry.GetValueNames()) {
            if (m_registry.ReadString(name) == item) {
                DragValue = name;
                return;
            }
        }
    } else if (ShowStyle == rsNames && DragStyle == grValues) {
        // With the key closed to it, this branch answers the picked name itself, while the branch
        // above leaves DragValue empty.
        if (!openKey()) {
            DragValue = item;
            return;
        }
        switch (m_registry.GetDataType(item)) {
        case REG_SZ:
            DragValue = m_registry.ReadString(item);
            break;
        case REG_DWORD:
            DragValue = QString::number(m_registry.ReadInteger(item));
            break;
        default:
            break;
        }
    }
}

TRegCombo::TRegCombo(QWidget *parent) : QComboBox(parent), m_regCtrl(new TRegCtrl(this))
{
    // Qt sends activated for the user's picks and not for changes made by code, so a refill does
    // not run Click.
    connect(this, &QComboBox::activated, this, [this] { RunHandler([this] { Click(); }); });
}

TRegCombo::~TRegCombo()
{
    // The binding is not a QObject, so Qt's parent ownership would not free it.
    delete m_regCtrl;
}

void TRegCombo::Loaded()
{
    m_regCtrl->FillList();
}

void TRegCombo::Click()
{
    m_regCtrl->ResolveSelection(itemsOfControl(this), currentIndex());
    emit clicked();
}
