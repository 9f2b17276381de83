#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the download tests: each path answers with a fixed
// response, hangs (never answers) or is missing (404). Connections stay open for the next
// request, as servers keep them (a server closing each one races a client that reuses it).
// It runs on the test's event loop.

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace vantor::test {

class LocalHttp : public QObject {
public:
  LocalHttp() {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      }
    });
    server_.listen(QHostAddress::LocalHost);
  }

  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  void ok(const QString& path, const QByteArray& body, const QByteArray& type = "application/octet-stream") {
    routes_[path] = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }
  void redirect(const QString& path, const QByteArray& location, int status = 302) {
    routes_[path] = "HTTP/1.1 " + QByteArray::number(status) + " Found\r\nLocation: " + location +
                    "\r\nContent-Length: 0\r\n\r\n";
  }
  void hang(const QString& path) { routes_[path] = QByteArray(); }

  QStringList requests; // the paths asked, with their queries

private:
  void serve(QTcpSocket* socket) {
    QByteArray& got = pending_[socket];
    got += socket->readAll();
    // Every whole request in order; a hanging one ends the connection's answers.
    for (qsizetype end; (end = got.indexOf("\r\n\r\n")) >= 0;) {
      const QList<QByteArray> first = got.left(got.indexOf("\r\n")).split(' ');
      got.remove(0, end + 4);
      const QString target = QString::fromLatin1(first.value(1));
      requests << target;
      const auto route = routes_.find(QUrl(target).path());
      if (route == routes_.end()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
      } else if (route->isEmpty()) {
        return; // hangs
      } else {
        socket->write(*route);
      }
    }
  }

  QTcpServer server_;
  QMap<QString, QByteArray> routes_;
  QMap<QTcpSocket*, QByteArray> pending_;
};

} // namespace vantor::test
