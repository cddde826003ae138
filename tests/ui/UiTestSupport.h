#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <stdexcept>

namespace velumo::test {

// The descendant of `parent` with this object name and type, as the windows name the
// widgets a person works with. Never null: a missing one fails the test and ends it.
template <typename T>
T* named_child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (!child) {
        ADD_FAILURE() << parent.metaObject()->className() << " has no " << T::staticMetaObject.className()
                      << " named \"" << name << "\"";
        throw std::logic_error(name);
    }
    return child;
}

// Press, release, double-click and release, as the platform delivers a double click.
inline void double_click(QWidget* widget, QPoint pos) {
    const QPointF global(widget->mapToGlobal(pos));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

// Drags these addresses onto the widget and drops them there: the drop goes to the
// widget that accepted the drag when it entered.
inline void drop_urls(QWidget& target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF inside(10, 10);
    QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
}

}  // namespace velumo::test
