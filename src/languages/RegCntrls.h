#pragma once

// A list control bound to one key of the registry: it lists the key's sub-keys, value names
// or values, and resolves a picked item to the matching name or value (DragValue).

#include "registry/Registry.h"

#include <QComboBox>

#include <optional>

enum TRegStyles { rsKeys, rsNames, rsValues };
enum TGetRegStyles { grNames, grValues };
enum TRootKeys {
    rtCLASSES_ROOT,
    rtCURRENT_USER,
    rtLOCAL_MACHINE,
    rtUSERS,
    rtCURRENT_CONFIG,
    rtDYN_DATA
};

class TRegCtrl
{
public:
    // The owner is a list box or a combo box; it is referred to, not owned.
    explicit TRegCtrl(QWidget *owner);
    virtual ~TRegCtrl();
    TRegCtrl(const TRegCtrl &) = delete;
    TRegCtrl &operator=(const TRegCtrl &) = delete;

    TRegStyles ShowStyle = rsKeys;
    TGetRegStyles DragStyle = grNames;
    QString DragValue;

    TRootKeys Root() const { return m_root; }
    // Selects the root and refills the list.
    void setRoot(TRootKeys root);
    const QString &Key() const { return m_key; }
    // Binds the key and refills the list.
    void setKey(const QString &key);

    // The values of a newly placed control, stored without filling the list.
    void SetDefaults();
    void FillList();
    void ResolveSelection(const QStringList &items, int index);

private:
    QWidget *m_owner;
    TRootKeys m_root = rtCLASSES_ROOT;
    // The store holds the machine and the current user; other roots open nothing.
    std::optional<HKEY> m_rootHandle;
    bool m_rootHandleSet = false;
    QString m_key;
    TRegistry m_registry;
};

// A combo box with a registry binding, RegCtrl.
class TRegCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit TRegCombo(QWidget *parent);
    ~TRegCombo() override;

    TRegCtrl *RegCtrl() const { return m_regCtrl; }
    // After the form has set the binding's properties.
    void Loaded();
    // Resolves the picked item into DragValue, then fires clicked.
    void Click();

signals:
    void clicked();

private:
    TRegCtrl *m_regCtrl;
};
