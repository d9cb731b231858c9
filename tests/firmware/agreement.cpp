#include "tests/firmware/agreement.h"

int RunAgreementCheck(const AgreementInputs&) {
    return 2;
}
