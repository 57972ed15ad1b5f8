/*
 * Turns libtiff's error messages into reasons in plain words. tiffErrorReason formats the message,
 * and tiffErrorRow picks the first row of the table whose module and format start match it.
 * argumentsOf pulls the printf arguments out as strings, and tiffWordsFilledIn puts them into the
 * row's words through $-placeholders; some rows hand off instead to libjpeg's wording, to the
 * Deflate stream or to the file's own tags. The colour conversion's refusals come as finished text
 * with no format. They are matched by tiffColourRefusalReason against rows kept under their own
 * module pointer, which tiffErrorRow skips.
 */
#include "runtime/tiffMessages.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "runtime/jpegMessages.h"
#include "runtime/tiffDeflate.h"

namespace rt {

namespace {

// The module name the colour conversion's refusals are looked up under: libtiff writes them into a
// buffer of the caller's, under no module.
constexpr const char* colourConversion = "(colour conversion)";

using Use = TiffErrorUse;

// "$do" is filled in by tiffWordsFilledIn as "read", or as "write" when the message came from
// writing the file.
constexpr const char* memory = "there is not enough memory to $do it";
constexpr const char* truncated = "the file is truncated";
constexpr const char* notWritten = "not all of the file could be written";
// Shared by the rows that say a subsampling is invalid, and returned as is by layoutWords when a
// factor is not 1, 2 or 4.
constexpr const char* noSuchSubsampling = "its YCbCr subsampling is not one that TIFF allows";
constexpr const char* noSample = "its pixels hold no sample";
constexpr const char* directoryPastEnd = "its directory lies past the end of the file";
constexpr const char* jpegSampling =
    "its JPEG stream samples its components otherwise than the file's subsampling says";
constexpr const char* noColours = "the colours of this layout are not read";

// Row order matters: tiffErrorRow returns the first row that matches. A row with a fifth string
// (for example the ZIP row holding "incorrect data check") must come before the general row with
// the same module and start. A module of "" matches any module, and a start is matched only as a
// prefix of libtiff's format. So a row's start must not be a prefix of a format that a later, more
// specific row is meant to catch.
constexpr TiffErrorWords table[] = {
    // ---- Messages of other libraries and of this program, passed on by libtiff.
    // libjpeg's, of new-style JPEG (JPEGLib) and old-style (LibJpeg).
    {"JPEGLib", "%s", "", Use::libjpeg},
    {"LibJpeg", "%s", "", Use::libjpeg},
    // The Deflate pieces this program inflates itself say what failed in its own words.
    {"PieceDecoder", "%s", "$0"},

    // ---- Opening the file.
    // The system's words for why the file cannot be opened ("No such file or directory").
    {"TIFFOpen", "%s: %s", "$1"},
    {"TIFFOpen", "%s: Cannot open", "it cannot be opened"},
    {"", "Cannot read TIFF header", "the file is too short to hold a TIFF header"},
    {"", "Not a TIFF or MDI file, bad magic number", "the file does not start as a TIFF file does"},
    {"", "Not a TIFF file, bad version number",
     "its header gives the version $0, where a TIFF file has 42, or 43 for BigTIFF"},
    {"", "Not a TIFF file, bad BigTIFF offsetsize",
     "its BigTIFF header gives offsets of $0 bytes, where they have 8"},
    {"", "Not a TIFF file, bad BigTIFF unused", "its BigTIFF header is damaged"},
    // Each allocation of libtiff is held to what the image's read may take at once.
    {"", "Memory allocation of",
     "reading it would take $b0 of memory at once, more than the $l1 that the read of this image may take at "
     "once"},
    {"", "%s: Memory allocation of",
     "reading it would take $b1 of memory at once, more than the $l2 that the read of this image may take at "
     "once"},

    // ---- The directory of the image.
    {"", "Can not read TIFF directory count", directoryPastEnd},
    {"", "%s: Can not read TIFF directory count", directoryPastEnd},
    {"", "%s: Seek error accessing TIFF directory", directoryPastEnd},
    {"", "Error fetching directory count", directoryPastEnd},
    {"", "%s: Error fetching directory count", directoryPastEnd},
    {"", "Can not read TIFF directory", "its directory runs past the end of the file"},
    {"", "%.100s: Can not read TIFF directory", "its directory runs past the end of the file"},
    {"", "Error fetching directory link", "the link to its next directory lies past the end of the file"},
    {"", "%s: Error fetching directory link", "the link to its next directory lies past the end of the file"},
    {"", "Sanity check on directory count failed, zero tag directories", "its directory holds no tag"},
    {"", "Sanity check on directory count failed",
     "its directory declares more tags than a directory may hold"},
    {"", "Failed to read directory at offset", "its directory cannot be read"},
    {"", "Failed to read custom directory at offset", "one of its directories cannot be read"},
    {"", "TIFF directory %d has IFD looping", "its directories loop back on one another"},
    {"", "Cannot handle more than %u TIFF directories", "it holds more directories than are read ($0)"},

    // ---- Tags, each named as TIFF names it ("RowsPerStrip").
    {"", "Incorrect count for \"%s\"", "its $0 tag holds the wrong number of values"},
    {"", "Incompatible type for \"%s\"", "its $0 tag holds values of a type it cannot have"},
    {"", "IO error during reading of \"%s\"", "the values of its $0 tag lie past the end of the file"},
    {"", "Incorrect value for \"%s\"", "its $0 tag holds a value it cannot have"},
    {"", "Cannot handle different values per sample for \"%s\"",
     "its $0 tag gives the samples of a pixel different values, which are not read"},
    {"", "Sanity check on size of \"%s\" value failed", "its $0 tag declares more values than can be read"},
    {"", "Out of memory reading of \"%s\"", "there is not enough memory to read its $0 tag"},
    {"", "%s: Bad value %u for \"%s\" tag", "its $2 tag holds $1, which is not one of its values"},
    {"", "%s: Bad value %f for \"%s\" tag", "its $2 tag holds $1, which is not one of its values"},
    {"", "%s: Null count for \"%s\"", "its $1 tag holds no value"},
    {"", "TIFF directory is missing required \"%s\" field", "it lacks its $0 tag, which its image needs"},
    {"", "Cannot handle zero number of %s", "it gives no $0 for its image"},
    {"", "Invalid type for [Strip|Tile][Offset/ByteCount] tag",
     "the tags of the places and sizes of its strips or tiles hold values of a type they cannot have"},
    {"", "Cannot read offset/size for strile around",
     "the place or size of one of its strips or tiles cannot be read"},
    {"", "Cannot read offset/size for strile %d",
     "the place or size of its $n0 strip or tile cannot be read"},
    {"", "Cannot determine size of unknown tag type", "it holds a tag of a type that does not exist"},
    {"", "%s: Invalid InkNames value", "its InkNames tag is damaged"},
    {"", "Error %s; Tag %s:\n  It is not possible to set the value %u for NumberOfInks",
     "its NumberOfInks tag does not agree with its InkNames tag"},
    // A tag of a type that does not exist, or of a 64-bit value in a classic TIFF: left out, as a warning
    // would say.
    {"", "Defined set_field_type of custom tag", "", Use::goesOn},
    {"", "%s: Bad LONG8 ", "", Use::goesOn},
    {"", "%s: Bad SLONG8 ", "", Use::goesOn},

    // ---- The sizes of rows, strips and tiles.
    {"", "Computed scanline size is zero", noSample},
    {"", "Computed tile row size is zero", noSample},
    {"", "Samples per pixel is zero", noSample},
    {"", "Cannot handle zero scanline size", "its rows hold no bytes"},
    {"", "Cannot handle zero strip size", "its strips hold no bytes"},
    {"", "Cannot handle zero tile size", "its tiles hold no bytes"},
    {"", "Tile width is zero", "its tiles are 0 pixels wide"},
    {"", "Tile length is zero", "its tiles are 0 pixels tall"},
    {"", "Zero tiles", "its image has no tile"},
    {"", "Invalid YCbCr subsampling (%dx%d)", "its YCbCr subsampling of $0 x $1 is not one that TIFF allows"},
    {"", "Invalid YCbCr subsampling", noSuchSubsampling},
    {"", "Invalid vertical YCbCr subsampling", noSuchSubsampling},
    {"", "Invalid td_samplesperpixel value", "its YCbCr pixels do not have 3 samples each"},
    {"", "Integer overflow", "the sizes it declares are too large to be counted"},
    {"", "Invalid argument to _TIFFMultiplySSize()", "the sizes it declares are too large to be counted"},

    // ---- Strips and tiles read from the file.
    {"", "Invalid strip byte count %lu, strip %u", "its $n1 strip has no valid byte count"},
    {"", "%lu: Invalid strip byte count, strip %lu", "its $n1 strip has no valid byte count"},
    {"", "%lu: Invalid tile byte count, tile %u", "its $n1 tile has no valid byte count"},
    {"", "Invalid tile byte count for tile %u", "its $n0 tile has no valid byte count"},
    {"", "Read error on strip %u", "the file is truncated: it ends inside its $n0 strip"},
    {"", "Read error at scanline %u, strip %u", "the file is truncated: it ends inside its $n1 strip"},
    {"", "Read error at row %u, col %u, tile %u", "the file is truncated: it ends inside its $n2 tile"},
    {"", "Read error at", truncated},
    {"", "Seek error at scanline %u, strip %u", "its $n1 strip lies past the end of the file"},
    {"", "Seek error at scanline %u, strip %d", "its $n1 strip lies past the end of the file"},
    {"", "Seek error at row %u, col %u, tile %u", "its $n2 tile lies past the end of the file"},
    {"", "%u: Strip out of range", "it holds fewer strips than its image needs"},
    {"", "%u: Tile out of range", "it holds fewer tiles than its image needs"},
    {"", "%u: Sample out of range", "it holds fewer planes of samples than its image needs"},
    {"", "%lu: Sample out of range", "it holds fewer planes of samples than its image needs"},

    // ---- Compressions: those libtiff has no decoder for, then each decoder's errors.
    {"", "%s compression support is not configured", "its $0 compression is not one that can be decoded"},
    {"", "Compression scheme %u %s decoding is not implemented",
     "its compression, of scheme $0, is not one that can be decoded"},
    {"", "%s %s decoding is not implemented", "its $0 compression is not one that can be decoded"},
    // Uncompressed.
    {"DumpMode", "Not enough data for scanline",
     "the uncompressed data of a strip or tile ends before its pixels"},
    // PackBits, NeXT and ThunderScan.
    {"PackBits", "Not enough data for scanline",
     "the PackBits data of a strip or tile ends before its pixels"},
    {"NeXT", "Not enough data for scanline", "the NeXT data of a strip or tile ends before its pixels"},
    {"NeXT", "Invalid data for scanline", "the NeXT data of a strip or tile is damaged"},
    {"NeXT", "Unsupported BitsPerSample", "NeXT data is decoded only for samples of 2 bits, not of $0"},
    {"Thunder", "%s data at scanline",
     "the ThunderScan data of a strip or tile does not give its rows their pixels"},
    {"Thunder", "Wrong bitspersample value",
     "ThunderScan data is decoded only for samples of 4 bits, not of $0"},
    // LZW: its code table is rebuilt from the data, and a code it does not hold is damage.
    {"LZW", "Not enough data at scanline", "the LZW data of a strip or tile ends before its pixels"},
    {"", "LZWDecode: Strip %u not terminated", "the LZW data of a strip or tile ends before its pixels"},
    {"", "LZWDecode: Corrupted LZW table", "the LZW data of a strip or tile is damaged"},
    {"", "Corrupted LZW table", "the LZW data of a strip or tile is damaged"},
    {"", "Using code not yet in table", "the LZW data of a strip or tile is damaged"},
    {"", "Wrong length of decoded string", "the LZW data of a strip or tile is damaged"},
    {"", "LZWDecode: Scanline %u cannot be read due to previous error",
     "the LZW data of a strip or tile is damaged"},
    // Deflate through zlib, as libtiff decodes a part of a piece; in the words of this program's own
    // inflater (tiffDeflate.cpp).
    {"ZIP", "Decoding error at scanline",
     "the Deflate data of a strip or tile is damaged: its checksum does not hold for its bytes", Use::words,
     "incorrect data check"},
    {"ZIP", "Decoding error at scanline", "the Deflate data of a strip or tile is damaged"},
    {"ZIP", "Not enough data at scanline", "the Deflate data of a strip or tile ends before its pixels"},
    // zlib gives no message when it stops for want of data: the stream says why.
    {"ZIP", "ZLib error: %s", "the Deflate data of a strip or tile is damaged", Use::deflateStop},
    // PixarLog: Deflate too, of samples on its own scale.
    {"PixarLog", "Decoding error at scanline", "the PixarLog data of a strip or tile is damaged"},
    {"PixarLog", "Not enough data at scanline",
     "the PixarLog data of a strip or tile ends before its pixels"},
    {"PixarLog", "ZLib error", "the PixarLog data of a strip or tile is damaged"},
    {"PixarLog", "Too many input bytes provided", "the PixarLog data of a strip or tile is damaged"},
    {"", "PixarLog compression can't handle bits depth/data format combination",
     "PixarLog data of samples of $0 bits is not decoded"},
    {"", "ZLib cannot deal with buffers this size",
     "a strip or tile of PixarLog data is too large to decode"},
    // LZMA, whose library names its reason ("data is corrupt", "memory usage limit was reached").
    {"LZMA", "Decoding error at scanline",
     "there is not enough memory to decode the LZMA data of a strip or tile", Use::words, "memory"},
    {"LZMA", "Decoding error at scanline", "the LZMA data of a strip or tile is damaged"},
    {"LZMA", "Not enough data at scanline", "the LZMA data of a strip or tile ends before its pixels"},
    {"LZMA", "Error initializing the stream decoder",
     "there is not enough memory to decode the LZMA data of a strip or tile", Use::words, "memory"},
    {"LZMA", "Error initializing the stream decoder", "the LZMA data of a strip or tile cannot be decoded"},
    {"LZMA", "Liblzma error", "the LZMA data of a strip or tile cannot be decoded"},
    // ZSTD.
    {"ZSTD", "Error in ZSTD_decompressStream()",
     "there is not enough memory to decode the ZSTD data of a strip or tile", Use::words, "memory"},
    {"ZSTD", "Error in ZSTD_decompressStream()", "the ZSTD data of a strip or tile is damaged"},
    {"ZSTD", "Not enough data at scanline", "the ZSTD data of a strip or tile ends before its pixels"},
    {"ZSTD", "Error in ZSTD_initDStream()", "the ZSTD data of a strip or tile cannot be decoded"},
    // JBIG, one strip a file, whose library names its reason.
    {"JBIG", "Error (%d) decoding", "the JBIG data of a strip ends before its pixels", Use::words,
     "end of input"},
    {"JBIG", "Error (%d) decoding", "there is not enough memory to decode the JBIG data of a strip",
     Use::words, "memory"},
    {"JBIG", "Error (%d) decoding", "the JBIG data of a strip uses features of JBIG that are not decoded",
     Use::words, "unimplemented"},
    {"JBIG", "Error (%d) decoding", "the JBIG data of a strip is damaged"},
    {"JBIG", "Decoded %lu bytes, whereas", "the JBIG data of a strip gives more rows than the strip holds"},
    {"JBIG", "Multistrip images not supported in decoder",
     "JBIG data is decoded only in one strip, not in several"},
    // LERC, its blob checked against the piece before it is decoded.
    {"LERC", "lerc_", "the LERC data of a strip or tile is damaged"},
    {"LERC", "Unhandled additional compression",
     "the LERC data of a strip or tile is compressed again in a way that is not decoded"},
    {"LERC", "Error in ZSTD_decompress()", "the LERC data of a strip or tile is damaged"},
    {"LERC", "Decoding error at scanline", "the LERC data of a strip or tile is damaged"},
    {"LERC", "Output buffer for libdeflate too small", "the LERC data of a strip or tile is damaged"},
    {"LERC", "Unexpected number of bytes in the buffer", "the LERC data of a strip or tile is damaged"},
    {"LERC", "Unexpected ", "the LERC data of a strip or tile does not hold the pixels of its strip or tile"},
    {"LERC", "Too large uncompressed strip/tile", "a strip or tile of LERC data is too large to decode"},
    {"", "Unsupported combination of SampleFormat and td_bitspersample",
     "LERC data of samples of this kind is not decoded"},
    // WebP, whose library names only the kind of its failure ("Unrecognized error.").
    {"WebP", "Unable to decode WebP data: less lines",
     "the WebP data of a strip or tile ends before its pixels"},
    {"WebP", "Unable to decode WebP data", "the WebP data of a strip or tile cannot be decoded"},
    {"WebP", "Unrecognized error", "the WebP data of a strip or tile cannot be decoded"},
    {"WebP", "Invalid parameter", "the WebP data of a strip or tile cannot be decoded"},
    {"WebP", "Fractional scanlines cannot be read", "the WebP data of a strip or tile cannot be decoded"},
    {"WebP", "Buffer too small by", "the WebP data of a strip or tile holds more pixels than it"},
    {"", "WEBP driver doesn't support %d bands",
     "WebP data is decoded only for pixels of 3 or 4 samples, not of $0"},
    {"", "WEBP driver requires 8 bit unsigned data", "WebP data is decoded only for samples of 8 bits"},
    {"", "TIFF WEBP requires data to be stored contiguously",
     "WebP data is decoded only with the samples of each pixel stored together"},
    // Fax (CCITT RLE, Group 3 and 4).
    {"Fax", "Bad code word at line", "the fax data of a strip or tile is damaged"},
    {"Fax", "Buffer overflow at line", "the fax data of a strip or tile is damaged"},
    {"Fax", "Buffer overrun detected", "the fax data of a strip or tile is damaged"},
    {"Fax", "Uncompressed data (not supported)",
     "the fax data of a strip or tile holds uncompressed runs, which are not decoded"},
    {"Fax", "Bits/sample must be 1", "fax data is decoded only for samples of 1 bit"},
    {"Fax", "Row pixels integer overflow", "its rows are too wide to decode as fax data"},
    {"Fax", "Inconsistent number of bytes per row", "its rows are too wide to decode as fax data"},
    // New-style JPEG, as libtiff's decoder would say it: this program decodes it itself, in these words.
    {"JPEG", "Scan number %d exceeds maximum scans",
     "the JPEG data of a strip or tile has $1 scans or more, more than are read"},
    {"JPEG", "Reading this image would require libjpeg to allocate at least",
     "decoding the JPEG data of a strip or tile would take $b0 of memory, more than the $l1 that it may "
     "take"},
    {"JPEG", "Improper JPEG sampling factors", jpegSampling},
    {"JPEG", "Invalig horizontal/vertical sampling value", noSuchSubsampling},
    {"JPEG", "Improper JPEG component count",
     "its JPEG stream holds another number of components than the file has samples a pixel"},
    {"JPEG", "Improper JPEG data precision",
     "its JPEG stream holds samples of another depth than the file's"},
    {"JPEG", "Bogus JPEGTables field", "the file's JPEG tables (JPEGTables) are not a JPEG stream of tables"},
    {"JPEG", "JPEG strip/tile size exceeds expected dimensions, expected %ux%u, got %ux%u",
     "its JPEG stream declares $2 x $3 pixels, for a strip or tile of $0 x $1 pixels"},
    // Old-style JPEG: libtiff reads the stream's markers itself.
    {"OJPEG", "Corrupt SOS marker", "the JPEG data of a strip or tile holds a damaged scan header"},
    {"OJPEG", "Corrupt DRI marker", "the JPEG data of a strip or tile holds a damaged restart interval"},
    {"OJPEG", "Corrupt DQT marker", "the JPEG data of a strip or tile holds a damaged quantization table"},
    {"OJPEG", "Corrupt DHT marker", "the JPEG data of a strip or tile holds a bad Huffman table"},
    {"OJPEG", "Corrupt SOF marker", "the JPEG data of a strip or tile holds a damaged frame header"},
    {"OJPEG", "Corrupt JPEG data", "the JPEG data of a strip or tile is damaged"},
    {"OJPEG", "Premature end of JPEG data", "the JPEG data of a strip or tile ends before its pixels"},
    {"OJPEG", "JPEG compressed data indicates unexpected number of samples",
     "the JPEG data of a strip or tile declares another number of samples a pixel than the file"},
    {"OJPEG", "JPEG compressed data indicates unexpected number of bits per sample",
     "the JPEG data of a strip or tile declares samples of another depth than the file's"},
    {"OJPEG", "JPEG compressed data indicates unexpected height",
     "the JPEG data of a strip or tile declares another height than the image's"},
    {"OJPEG", "JPEG compressed data indicates unexpected width",
     "the JPEG data of a strip or tile declares another width than the image's"},
    {"OJPEG", "JPEG compressed data image width exceeds expected image width",
     "the JPEG data of a strip or tile declares a width larger than the image's"},
    {"OJPEG", "JPEG compressed data indicates unexpected subsampling values", jpegSampling},
    {"OJPEG", "jpeg_start_decompress() returned image_width",
     "the JPEG data of a strip or tile declares another width than the image's"},
    {"OJPEG", "jpeg_start_decompress() returned max_h_samp_factor", jpegSampling},
    {"OJPEG", "Unknown marker type",
     "the JPEG data of a strip or tile holds a marker of a kind that is not read"},
    {"OJPEG", "Missing JPEG tables", "it lacks the JPEG tables its old-style JPEG data needs"},
    {"OJPEG", "Corrupt JpegQTables tag value", "its JPEGQTables tag is damaged"},
    {"OJPEG", "Corrupt JpegDcTables tag value", "its JPEGDCTables tag is damaged"},
    {"OJPEG", "Corrupt JpegAcTables tag value", "its JPEGACTables tag is damaged"},
    {"", "JpegQTables tag has incorrect count", "its JPEGQTables tag holds the wrong number of values"},
    {"", "JpegDcTables tag has incorrect count", "its JPEGDCTables tag holds the wrong number of values"},
    {"", "JpegAcTables tag has incorrect count", "its JPEGACTables tag holds the wrong number of values"},
    {"OJPEG", "Incompatible vertical subsampling and image strip/tile length",
     "its strips or tiles are not a whole number of JPEG blocks tall"},
    {"OJPEG", "Invalid subsampling values", noSuchSubsampling},
    {"OJPEG", "Subsampling values [%u,%u] are not allowed in TIFF", noSuchSubsampling},
    {"OJPEG", "SamplesPerPixel %u not supported for this compression scheme",
     "old-style JPEG is decoded only for pixels of 1 or 3 samples, not of $0"},
    {"OJPEG", "Cannot decode: ", "the JPEG data of a strip or tile cannot be decoded"},
    // SGILog.
    {"Log", "Not enough data at row", "the SGILog data of a strip or tile ends before its pixels"},
    {"", "SGILog compression cannot handle non-contiguous data",
     "SGILog data is decoded only with the samples of each pixel stored together"},
    {"", "Inappropriate photometric interpretation %u for SGILog compression",
     "SGILog data is decoded only for LogL or LogLuv pixels"},
    {"", "Sorry, can not handle LogL image with %s=%u", "LogL pixels of $1 samples are not read"},
    // The predictor, whose differences are added up after the decoder.
    {"", "\"Predictor\" value %d not supported",
     "its Predictor tag holds $0, which is not one of its values"},
    {"", "Horizontal differencing \"Predictor\" not supported with",
     "a horizontal predictor is not undone for samples of $0 bits"},
    {"", "Floating point \"Predictor\" not supported with %u data format",
     "a floating-point predictor is undone only for samples of floating point"},
    {"", "Floating point \"Predictor\" not supported with %u-bit samples",
     "a floating-point predictor is not undone for samples of $0 bits"},
    // A piece that is no whole number of pixels or rows, found by an assertion of libtiff's.
    {"horAcc", "%s",
     "its horizontal predictor cannot be undone: a strip or tile does not hold a whole number of pixels"},
    {"fpAcc", "%s",
     "its floating-point predictor cannot be undone: a strip or tile does not hold a whole number of pixels"},
    {"PredictorDecode", "%s",
     "its predictor cannot be undone: a strip or tile does not hold a whole number of rows"},

    // ---- The colour conversion's own tags.
    {"", "Invalid values for YCbCrCoefficients tag",
     "its YCbCrCoefficients tag holds values that are not valid"},
    {"", "Invalid values for ReferenceBlackWhite tag",
     "its ReferenceBlackWhite tag holds values that are not valid"},
    {"", "Invalid value for WhitePoint tag", "its WhitePoint tag holds a value that is not valid"},

    // ---- Writing: the system took fewer bytes than libtiff gave it (a full disk, a file-size limit).
    {"", "Error writing TIFF header", notWritten},
    {"", "Error updating TIFF header", notWritten},
    {"", "Error writing directory link", notWritten},
    {"", "Error writing SubIFD directory link", notWritten},
    {"", "IO error writing", notWritten},
    {"", "Error post-encoding before directory write", notWritten},
    {"", "Error flushing data before directory write", notWritten},
    {"", "Write error at scanline", notWritten},
    {"", "Seek error", notWritten},
    {"", "Cannot write", notWritten},
    {"", "Maximum TIFF file size exceeded", "it would be larger than a TIFF file may be"},

    // ---- Memory that could not be had.
    {"", "Failed to allocate memory", memory},
    {"", "No space for", memory},
    {"", "%s: No space for", memory},
    {"", "Out of memory", memory},
    {"", "%s: Out of memory", memory},
    {"", "%s: Failed to allocate space", memory},
    {"", "Not enough memory", memory},
    {"", "Cannot allocate", memory},
    {"", "Unable to allocate", memory},
    {"", "Uncompressed buffer not allocated", memory},
    {"", "malloc(", memory},

    // ---- The colour conversion's refusals, as it writes them (TIFFRGBAImageOK, TIFFRGBAImageBegin); the
    // numbers are those of the message.
    {colourConversion, "Sorry, requested compression method is not configured",
     "its compression is not one that can be decoded"},
    {colourConversion, "Sorry, can not handle images with IEEE floating-point samples",
     "colour samples of floating point are not read"},
    {colourConversion, "Sorry, can not handle images with ",
     "samples of $0 bits in this layout are not read"},
    {colourConversion, "Sorry, can not handle RGB image with ",
     "RGB pixels of $0 colour samples are not read"},
    {colourConversion, "Missing needed ", "it lacks its PhotometricInterpretation tag"},
    {colourConversion, "Missing required \"Colormap\" tag", "the colour map is missing"},
    {colourConversion, "Out of memory", memory},
    // Every other layout the conversion has no way to turn ("Sorry, can not handle image"): said by the
    // file's own tags.
    {colourConversion, "", "", Use::colourLayout},
};

// A prefix test. An empty `start` matches every text, which is how rows with module "" accept any
// module and the last colour row accepts any message.
bool startsWith(const char* text, const char* start) {
  // strncmp stops at the end of `text` as well, so a `text` shorter than `start` cannot match.
  return std::strncmp(text, start, std::strlen(start)) == 0;
}

// libtiff's arguments as text, in the order of the format's conversions: a number in decimal, a name as
// it is. The arguments are read as the format declares them, as printf reads them.
std::vector<std::string> argumentsOf(const char* fmt, va_list args) {
  // One string per conversion that consumes an argument: `%p` pushes an empty string so that later
  // indices stay in step, and unknown conversions push nothing.
  std::vector<std::string> out;
  va_list copy;
  // A copy, so that the caller's `args` stays unread. tiffErrorReason hands the same list to
  // formatted first, and each reader must start from the first argument.
  va_copy(copy, args);
  for (const char* f = fmt; *f != '\0'; ++f) {
    if (*f != '%') continue;
    ++f;
    // "%%" takes no argument and yields no string.
    if (*f == '%') continue;
    // Flags change only how a value is printed, never which argument is read, so they are skipped.
    while (*f != '\0' && std::strchr("-+ #0'", *f) != nullptr)
      ++f;
    // A width or precision of '*' takes an int argument of its own, which must be read and dropped
    // to keep the later arguments aligned; digits take none.
    const auto skipCount = [&] {
      if (*f == '*') {
        (void)va_arg(copy, int);
        ++f;
      }
      while (std::isdigit(static_cast<unsigned char>(*f)) != 0)
        ++f;
    };
    skipCount();
    if (*f == '.') {
      ++f;
      skipCount();
    }
    // The length modifiers decide the type va_arg reads. Two or more 'l' read long long. One 'l',
    // or 'z', 'j' or 't', read long. 'L' reads long double. 'h' reads nothing different, since
    // short arguments arrive promoted to int.
    int longs = 0;
    bool sized = false, wide = false;
    for (;; ++f) {
      if (*f == 'l') {
        ++longs;
      } else if (*f == 'z' || *f == 'j' || *f == 't') {
        sized = true;
      } else if (*f == 'L') {
        wide = true;
      } else if (*f != 'h') {
        break;
      }
    }
    switch (*f) {
      case 'd':
      case 'i':
        // For "Read error at row %u, col %u, tile %u" with 3, 0 and 4, the strings are "3", "0"
        // and "4", and a row's "$n2" later turns the last into "5th".
        out.push_back(std::to_string(longs >= 2            ? va_arg(copy, long long)
                                     : longs == 1 || sized ? va_arg(copy, long)
                                                           : va_arg(copy, int)));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        out.push_back(std::to_string(longs >= 2            ? va_arg(copy, unsigned long long)
                                     : longs == 1 || sized ? va_arg(copy, unsigned long)
                                                           : va_arg(copy, unsigned)));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // Floating values are written with %g, so 2.5 gives "2.5" and 1e20 gives "1e+20"; a long
        // double is narrowed to double first.
        out.push_back(
            rt::format("%g", wide ? static_cast<double>(va_arg(copy, long double)) : va_arg(copy, double)));
        break;
      case 'c':
        // A %c argument arrives promoted to int and becomes a string of one character.
        out.emplace_back(1, static_cast<char>(va_arg(copy, int)));
        break;
      case 's': {
        const char* s = va_arg(copy, const char*);
        // A null %s argument becomes an empty string. tiffErrorReason relies on an empty first
        // argument to tell that zlib gave no message.
        out.emplace_back(s != nullptr ? s : "");
        break;
      }
      case 'p':
        (void)va_arg(copy, void*);
        out.emplace_back();
        break;
      // Reached when the format ends right after '%', its flags or its width.
      case '\0':
        // Stepping back lets the outer loop's increment land on the terminating '\0' and stop,
        // rather than read past it.
        --f;  // a format ending in '%': the loop's end
        break;
      // Any other conversion letter reads no argument and adds no string.
      default:
        break;
    }
  }
  va_end(copy);
  return out;
}

// The whole message as libtiff would print it; tiffErrorRow searches it for a row's fifth string.
std::string formatted(const char* format, va_list args) {
  // vsnprintf cuts a longer message to 511 characters and still ends it with '\0'. A fifth string
  // that only appears after that point is not found.
  char text[512];
  va_list copy;
  // Copied for the same reason as in argumentsOf: the caller's list must still be at its first
  // argument afterwards.
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  return text;
}

// English ordinals. 1 gives "1st", 22 "22nd", 103 "103rd", while 11, 12, 13 and 111 to 113 give
// "th" because their last two digits come first in the test.
std::string ordinal(std::uint64_t n) {
  const std::uint64_t lastTwo = n % 100, last = n % 10;
  const char* suffix = lastTwo >= 11 && lastTwo <= 13 ? "th"
                       : last == 1                    ? "st"
                       : last == 2                    ? "nd"
                       : last == 3                    ? "rd"
                                                      : "th";
  return std::to_string(n) + suffix;
}

// The first run of decimal digits in `text`; an empty or non-numeric string gives 0.
std::uint64_t numberOf(const std::string& text) {
  return std::strtoull(text.c_str(), nullptr, 10);
}

// The colours the conversion has no way to turn, said by the file's tags: those of the layouts that
// reach it (RGB and YCbCr whose samples cannot be taken as they are stored).
std::string layoutWords(TIFF* tif) {
  // With no open file there are no tags to say the layout by.
  if (tif == nullptr) return noColours;
  // The defaults stand for tags the file lacks where TIFFGetField has no default. A missing
  // PhotometricInterpretation stays 0, which is neither YCbCr nor RGB and so gives noColours.
  std::uint16_t photometric = 0, bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, across = 1, down = 1;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // Added only to the subsampling and RGB sentences: for example "RGB samples of 16 bits stored in
  // planes apart are not read".
  const std::string apart = planar == PLANARCONFIG_SEPARATE ? " stored in planes apart" : "";
  // The YCbCr checks run in order, and the first that fails is the reason. A bad factor wins over
  // a bad depth, and that wins over a bad sample count.
  if (photometric == PHOTOMETRIC_YCBCR) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
    const auto allowed = [](std::uint16_t n) { return n == 1 || n == 2 || n == 4; };
    if (!allowed(across) || !allowed(down)) return noSuchSubsampling;
    if (bits != 8) return "YCbCr samples of " + std::to_string(bits) + " bits are not read";
    if (samples != 3) return "YCbCr pixels of " + std::to_string(samples) + " samples are not read";
    // For subsampling 2 x 1 in contiguous storage: "YCbCr samples subsampled 2 x 1 are not read".
    return "YCbCr samples subsampled " + std::to_string(across) + " x " + std::to_string(down) + apart +
           " are not read";
  }
  if (photometric == PHOTOMETRIC_RGB)
    return "RGB samples of " + std::to_string(bits) + " bits" + apart + " are not read";
  return noColours;
}

}  // namespace

// The whole table, the colour conversion's rows included.
std::span<const TiffErrorWords> tiffErrorTable() {
  return table;
}

// The first row that fits, or null. A fit needs three things: `module` starts with the row's
// module, `format` (the unformatted text) starts with the row's start, and the formatted `message`
// contains the row's fifth string when the row has one.
const TiffErrorWords* tiffErrorRow(const char* module, const char* format, std::string_view message) {
  for (const TiffErrorWords& row : table) {
    // Compared by address. The colour rows hold this very pointer, so they are never chosen here,
    // even for a module whose name spells the same text.
    if (row.module == colourConversion) continue;
    // Both tests are prefixes. A row of module "JPEG" also accepts a module "JPEGPreDecode" or
    // "JPEGLib" when no earlier row took the message.
    if (!startsWith(module, row.module) || !startsWith(format, row.start)) continue;
    // Several rows share a module and start and differ only in the words the message holds: an
    // LZMA decoding error holding "memory" gets the memory reason, and the next row takes every
    // other.
    if (row.holding != nullptr && message.find(row.holding) == std::string_view::npos) continue;
    return &row;
  }
  return nullptr;
}

// Copies `words` with placeholders filled in. "$0" to "$9" are the arguments as written; "$nK" is
// argument K as an ordinal of K+1; "$bK" and "$lK" are argument K as a byte size rounded up or
// down; "$do" is "read" or "write". An index past the arguments gives an empty string. A '$'
// starting none of these is kept as it is.
std::string tiffWordsFilledIn(std::string_view words, std::span<const std::string> arguments, bool writing) {
  std::string text;
  const auto argument = [&](char digit) -> std::string {
    const auto i = static_cast<std::size_t>(digit - '0');
    // Only one digit is read, so at most ten arguments can be named.
    return i < arguments.size() ? arguments[i] : std::string();
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const char next = i + 1 < words.size() ? words[i + 1] : '\0';
    const char after = i + 2 < words.size() ? words[i + 2] : '\0';
    if (words[i] != '$') {
      text += words[i];
    } else if (std::isdigit(static_cast<unsigned char>(next)) != 0) {
      const std::string value = argument(next);
      text += value;
      // Steps over the digit; the loop's increment then moves past it.
      i += 1;
      // One of a count: "1 bit", "1 colour sample".
      for (const std::string_view unit : {" bits", " samples", " colour samples"})
        if (value == "1" && words.substr(i + 1).starts_with(unit)) {
          // The unit is copied without its final 's', and `i` then skips it whole.
          text += unit.substr(0, unit.size() - 1);
          i += unit.size();
          break;
        }
    } else if ((next == 'n' || next == 'b' || next == 'l') &&
               std::isdigit(static_cast<unsigned char>(after)) != 0) {
      // An index that is 0-based: "$n0" with "0" gives "1st", and with "41" gives "42nd".
      const std::uint64_t n = numberOf(argument(after));
      // $b rounds up, for the memory a read would take; $l rounds down, for the limit it may take,
      // so neither figure is understated against the other.
      text += next == 'n' ? ordinal(n + 1) : bytesText(n, next == 'b' ? Rounding::up : Rounding::down);
      i += 2;
    } else if (words.substr(i, 3) == "$do") {
      text += writing ? "write" : "read";
      i += 2;
    } else {
      text += words[i];
    }
  }
  return text;
}

// The reason for one libtiff error. `writing` picks the words for a write and the generic reason
// used when no row matches.
std::string tiffErrorReason(TIFF* tif, const char* module, const char* format, va_list args, bool writing) {
  // A null module is matched as "", which only rows of module "" accept.
  if (module == nullptr) module = "";
  const std::string message = formatted(format, args);
  const TiffErrorWords* row = tiffErrorRow(module, format, message);
  // A message of no known format still gets a sentence, worded for the direction of the operation.
  if (row == nullptr) return writing ? "its data cannot be written" : "the file's data cannot be decoded";
  // Read from its own copy of `args`; formatted above left the caller's list at its start.
  const std::vector<std::string> arguments = argumentsOf(format, args);
  switch (row->use) {
    // An empty reason, for messages whose part of the file is left out in the way a warning would
    // say.
    case Use::goesOn:
      return "";
    case Use::libjpeg:
      // libjpeg's text reaches libtiff already formatted (the rows' format is "%s"), so the whole
      // message is passed on to be worded by jpegMessages.
      return jpegErrorReasonOfMessage(message);
    case Use::deflateStop:
      // Only when zlib gave no message text (the %s argument is empty) does the Deflate stream
      // itself say why it stopped. Otherwise, or with no file, the row's own words are used below.
      if (tif != nullptr && !arguments.empty() && arguments[0].empty()) return deflateStopReason(tif);
      break;
    case Use::colourLayout:
      // The layout is said from the file's tags, not from the message.
      return layoutWords(tif);
    case Use::words:
      break;
  }
  return tiffWordsFilledIn(row->words, arguments, writing);
}

// The conversion's refusal text matched against the colour rows in table order. The IEEE
// floating-point row precedes the shorter "Sorry, can not handle images with " row that also
// prefixes it. The last row, with an empty start, matches any text left and defers to layoutWords.
std::string tiffColourRefusalReason(TIFF* tif, std::string_view message) {
  for (const TiffErrorWords& row : table) {
    if (row.module != colourConversion || !message.starts_with(row.start)) continue;
    // For the catch-all row the file's tags, not the message, give the words.
    if (row.use == Use::colourLayout) return layoutWords(tif);
    // The numbers the message holds after its start, in order.
    std::vector<std::string> numbers;
    // Counting starts after the row's start, so digits within the start itself are never taken as
    // arguments.
    for (std::size_t i = std::strlen(row.start); i < message.size(); ++i) {
      if (std::isdigit(static_cast<unsigned char>(message[i])) == 0) continue;
      std::size_t end = i;
      while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end])) != 0)
        ++end;
      numbers.emplace_back(message.substr(i, end - i));
      // `i` is set to the first character after the run; the loop's increment then skips it, which
      // is never a digit.
      i = end;
    }
    // Refusals come from reading, so "$do" in the memory row reads "read".
    return tiffWordsFilledIn(row.words, numbers, false);
  }
  return layoutWords(tif);
}

}  // namespace rt
