/*
 * Answers with constants who the player is and what it can do, and passes Raise and Quit on to the
 * window. The getters are static because no answer depends on state.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace window {
class Form1;
}

namespace mpris {

// org.mpris.MediaPlayer2: who the player is, and its window.
class RootInterface : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool Fullscreen READ fullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    // The object becomes the Qt parent, which is how the bus finds this adaptor. As a member of
    // that object it is destroyed before the parent deletes its children, so it is not deleted
    // twice.
    RootInterface(QObject& object, window::Form1& form);

    static bool canQuit() { return true; }
    static bool canRaise() { return true; }
    static bool fullscreen() { return false; }
    static bool canSetFullscreen() { return false; }
    static bool hasTrackList() { return false; }
    static QString identity() { return QStringLiteral("Svirac"); }
    // The base name of the desktop file, without ".desktop", by which a desktop finds the icon and
    // name.
    static QString desktopEntry() { return QStringLiteral("org.svirac.Svirac"); }
    // The player opens only what is chosen in its lists.
    static QStringList supportedUriSchemes() { return {}; }
    static QStringList supportedMimeTypes() { return {}; }

public slots:
    void Raise();
    // Queued, unlike Raise, so the caller has its answer before the window closes.
    void Quit();

private:
    window::Form1& form_;
};

} // namespace mpris
