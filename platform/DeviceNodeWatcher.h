#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Device nodes of sound cards and cameras coming and going, as the device
// manager (udev) announces them for the "sound" and "video4linux"
// subsystems (or the subsystems given): changed() once for each batch of
// announcements (with additionsOnly, of nodes that appeared). The monitor's
// socket is watched in the event loop of the thread that made the object;
// the kernel filters by subsystem, so other devices never wake it. udev
// announces a node after its rules ran, when it carries its final rights.
class DeviceNodeWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit DeviceNodeWatcher(QObject *parent = nullptr);
    DeviceNodeWatcher(QByteArrayList subsystems, bool additionsOnly, QObject *parent = nullptr);
    ~DeviceNodeWatcher() override;
    Q_DISABLE_COPY_MOVE(DeviceNodeWatcher)

    // False when no device manager runs or its monitor cannot be had;
    // missingReason() then says why.
    bool start();
    void stop();
    bool running() const { return m_monitor != nullptr; }
    QString missingReason() const { return m_missing; }

signals:
    void changed();

private:
    void onReadable();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QString m_missing;
    QByteArrayList m_subsystems{QByteArrayLiteral("sound"), QByteArrayLiteral("video4linux")};
    bool m_additionsOnly = false;
};
