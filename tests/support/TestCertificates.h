#pragma once

#include <QString>

// A certificate authority and a server certificate for 127.0.0.1 signed by
// it, made with openssl in `dir`: ca.crt, server.crt, server.key.
bool makeCertificates(const QString& dir);
