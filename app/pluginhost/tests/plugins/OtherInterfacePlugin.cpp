// A Qt plug-in that is no viewer extension: its root object implements an
// interface of its own.
#include <QObject>
#include <QtPlugin>

class OtherInterface {
public:
    virtual ~OtherInterface() = default;
    virtual int answer() const = 0;
};

#define OtherInterface_iid "com.ozl.Test.OtherInterface/1.0"
Q_DECLARE_INTERFACE(OtherInterface, OtherInterface_iid)

class OtherInterfacePlugin : public QObject, public OtherInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Test.OtherInterfacePlugin/1.0")
    Q_INTERFACES(OtherInterface)

public:
    int answer() const override { return 42; }
};

#include "OtherInterfacePlugin.moc"
