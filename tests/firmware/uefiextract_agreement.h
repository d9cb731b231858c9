// The image reader held to an independent one: UEFIExtract's report of an image against what
// fwimage::ReadImage finds in it, volume by volume and file by file, in image order.
#pragma once

#include <string>

// Prints "ok: ..." or "FAIL: ..." lines and returns 0 when the two readers agree, 1 when they
// differ, 2 when UEFIExtract cannot be run or its report cannot be read.
int RunUefiExtractAgreement(const std::string& image, const std::string& uefiextract,
                            const std::string& work);
