#pragma once
// MD5 digests from the platform's cryptographic service provider.
#include <string>

// 32 lower-case hexadecimal digits of the MD5 of the bytes; empty when hashing fails.
std::string md5Hex(const std::string& bytes);
