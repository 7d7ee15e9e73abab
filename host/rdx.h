// The document builder as the filter sees it. Every call takes the document
// first; positions and lengths are twips (1/1440 inch), baseline (b) before
// inline (i).
#pragma once

#include <cstdint>

extern "C" {

typedef struct RdxDocument* DocHandle;

// Every table returned by RDX_FNT_GetXlate holds this many 16-bit entries, so
// a lookup with any 16-bit index stays inside it; codes the output encoding
// cannot show hold its substitute.
enum { kRdxXlateEntries = 65536 };

// RDX_GetDbcsType returns this many 32-bit flags: byte b at entry 128 + b.
enum { kRdxDbcsEntries = 384 };

void RDX_DOC_Begin(DocHandle doc);
void RDX_DOC_End(DocHandle doc);
void RDX_DOC_Imaging(DocHandle doc, int32_t on);

void RDX_PAG_Begin(DocHandle doc, int32_t reserved);
// Non-zero: go on with the next page in the same conversion call.
uint16_t RDX_PAG_End(DocHandle doc);
void RDX_MED_SetOrigin(DocHandle doc, int32_t b, int32_t i);

void RDX_LMD_SetHUB(DocHandle doc, int32_t unitsPerInch);
void RDX_LMD_SetVUB(DocHandle doc, int32_t unitsPerInch);
void RDX_LMD_SetHLUpUB(DocHandle doc, int32_t unitsPerInch);
void RDX_LMD_SetVLUpUB(DocHandle doc, int32_t unitsPerInch);
void RDX_LMD_SetHExt(DocHandle doc, int32_t width);
void RDX_LMD_SetVExt(DocHandle doc, int32_t depth);

void RDX_PPS_SetIBPos(DocHandle doc, int32_t b, int32_t i);
void RDX_PPS_GetIBPos(DocHandle doc, int32_t* b, int32_t* i);
void RDX_PPS_AMI(DocHandle doc, int32_t i);
void RDX_PPS_AMB(DocHandle doc, int32_t b);
void RDX_PPS_RMI(DocHandle doc, int32_t di);
void RDX_PPS_RMB(DocHandle doc, int32_t db);

void RDX_PTX_Write(DocHandle doc, const uint8_t* bytes, int32_t n);
void RDX_PTX_WriteHilited(DocHandle doc, const uint8_t* bytes, int32_t n);
uint16_t RDX_PTX_Measure(DocHandle doc, const uint8_t* bytes, int32_t n);
void RDX_PTX_SVI(DocHandle doc, int32_t blankWidth);
void RDX_PTX_SIA(DocHandle doc, int32_t extraSpace);
void RDX_PTX_SetTextColor(DocHandle doc, int32_t color);
// Directions in units of 2 degrees: 0, 45, 90 or 135.
void RDX_PTX_SetTextOrientation(DocHandle doc, int32_t i, int32_t b);
void RDX_SetEncoding(DocHandle doc, int32_t encoding);

void RDX_FNT_Set(DocHandle doc, int32_t font, uint16_t cpgid, int32_t reserved1, int32_t height,
                 int32_t reserved2, uint16_t slot);
void RDX_FNT_SCFL(DocHandle doc, uint16_t slot);
const uint16_t* RDX_FNT_GetXlate(DocHandle doc, uint16_t cpgid);

void RDX_BOX_SetFillType(DocHandle doc, int32_t type);
void RDX_BOX_SetXExt(DocHandle doc, int32_t width);
void RDX_BOX_SetYExt(DocHandle doc, int32_t height);
void RDX_BOX_WriteRct(DocHandle doc);

int32_t RDX_GetCountryCode(DocHandle doc);
const int32_t* RDX_GetDbcsType(DocHandle doc);
// 0 when the n bytes match without regard to letter case.
int32_t RDX_fld_memicmp(DocHandle doc, const uint8_t* a, const uint8_t* b, int32_t n);

}  // extern "C"
