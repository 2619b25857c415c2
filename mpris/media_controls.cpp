#include "mpris/media_controls.h"

#include "mpris/bus_names.h"
#include "mpris/player_interface.h"
#include "mpris/root_interface.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace mpris {
namespace {

// A second player takes the name that the media controls' protocol gives a
// further instance, so that both can be reached.
void claimName(QDBusConnection& bus) {
    const QString name = QLatin1String(busName);
    if (!bus.registerService(name)) {
        bus.registerService(name + QStringLiteral(".instance") +
                            QString::number(QCoreApplication::applicationPid()));
    }
}

} // namespace

// The one object on the bus; its two interfaces answer for it.
class MediaObject : public QObject {
public:
    MediaObject(window::Form1& form, const QDBusConnection& bus)
        : root_(*this, form), player_(*this, form, bus) {}

private:
    RootInterface root_;
    PlayerInterface player_;
};

MediaControls::MediaControls(window::Form1& form) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    object_ = std::make_unique<MediaObject>(form, bus);
    // The object first: whoever sees the name appear asks it at once.
    bus.registerObject(QLatin1String(objectPath), object_.get(), QDBusConnection::ExportAdaptors);
    claimName(bus);
}

MediaControls::~MediaControls() = default;

} // namespace mpris
