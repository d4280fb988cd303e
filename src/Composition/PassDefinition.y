/* The pass-definition language: the block between "imgprocstart" and "imgprocend" in a shader pass source.
   The rules keep their order, since the order decides the grammar's conflicts; %expect pins their count,
   so a change that adds one fails the build. Actions run as soon as a statement's closing ';' is read
   (default reductions), so the line an action sees is the line of that ';'. */

%define api.prefix {dvxg}
%define api.pure full
%define api.value.type {dravolith::DravTokenValue}
%define parse.error custom
%parse-param {dravolith::DravContext* context}
%lex-param {dravolith::DravContext* context}
%expect 6

%code requires {
#include "Composition/PassDefinitionParse.h"
}

%code {
#include <string>

#define dvxglex dvxlex
#define dvxgerror dvxerror

using dravolith::DravParseActions;
using dravolith::DravSlotId;
using dravolith::TextureKind;
using SlotLine = DravParseActions::SlotLine;
}

%token START 258
%token END 259
%token SAMPLER 260
%token SAMPLER2D 261
%token SAMPLERRECT 262
%token SAMPLER3D 263
%token SAMPLERCUBE 264
%token SAMPLER2DARRAY 265
%token SAMPLERCUBEARRAY 266
%token VERSION 267
%token SHADERENTRYFUNC 268
%token TEX2D 269
%token TEXCUBE 270
%token TEX3D 271
%token TEX2DARRAY 272
%token TEXCUBEARRAY 273
%token TEXRECT 274
%token TIME 275
%token DISPLAY 276
%token MOUSE 277
%token TODAYDATE 278
%token FRAME 279
%token TIMEDELTA 280
%token CHANNELTIME 281
%token SHADERTIME 282
%token CHANNELRESOLUTION 283
%token RTWIDTH 284
%token RTHEIGHT 285
%token PARAM 286
%token BOOLPARAM 287
%token FLOATPARAM 288
%token INTPARAM 289
%token RGBPARAM 290
%token RGBAPARAM 291
%token NAMEPARAM 292
%token DESCRIPTIONPARAM 293
%token SPLINECURVEPARAM 294
%token ENDL 295
%token EOFF 296
%token INTEGER 297
%token FLOATPOINT 298
%token STRING 299
%token STRING_LITERAL 300
%token NUMBER 301

%start thefirst

%%

thefirst: thefirst imgprocdef
        | imgprocdef
        ;

imgprocdef: start definitions end { DravParseActions::Accept(context); }
          | %empty
          ;

start: START { DravParseActions::Start(context, $1); }
     ;

end: END { DravParseActions::End(context, $1); }
   ;

definitions: definitions version_
           | definitions texture_
           | definitions time_
           | definitions display_
           | definitions mouse_
           | definitions date_
           | definitions parameter_
           | definitions name_
           | definitions description_
           | definitions frame_
           | definitions timedelta_
           | definitions rt_width_
           | definitions rt_height_
           | definitions channeltime_
           | definitions channelresolution_
           | definitions shader_entry_func_
           | definitions shadertime_
           | %empty
           ;

name_: name ENDLS
     | name
     ;

name: NAMEPARAM ':' STRING_LITERAL ';'
      { DravParseActions::SetSlot(context, DravSlotId::kName, SlotLine::kUnlessEmpty, $1, $3, $4, nullptr); }
    ;

description_: description ENDLS
            | description
            ;

description: DESCRIPTIONPARAM ':' STRING_LITERAL ';'
             { DravParseActions::SetSlot(context, DravSlotId::kDescription, SlotLine::kUnlessEmpty, $1, $3, $4, nullptr); }
           ;

shader_entry_func_: shader_entry_func ENDLS
                  | shader_entry_func
                  ;

shader_entry_func: SHADERENTRYFUNC ':' STRING_LITERAL ';'
                   { DravParseActions::SetSlot(context, DravSlotId::kShaderEntryFunc, SlotLine::kAlways, $1, $3, $4, nullptr); }
                 ;

parameter_: bool_
          | float_
          | int_
          | rgba_
          | rgb_
          | splinecurve_
          ;

bool_: BOOLPARAM STRING ';'
       { DravParseActions::AddBool(context, $2, $3, false); }
     | BOOLPARAM STRING '(' NUMBER ')' ';'
       { DravParseActions::AddBool(context, $2, $6, $4.int_value != 0); }
     | BOOLPARAM STRING '(' STRING ')' ';'
       { DravParseActions::AddBool(context, $2, $6, DravParseActions::IsTrueWord(DravParseActions::Text(context, $4))); }
     ;

float_: FLOATPARAM STRING '(' NUMBER ')' ':' '[' NUMBER ',' NUMBER ']' ';'
        { if (!DravParseActions::AddFloat(context, $2, $12, &$4, &$8, &$10)) YYABORT; }
      | FLOATPARAM STRING '(' NUMBER ')' ';'
        { if (!DravParseActions::AddFloat(context, $2, $6, &$4, nullptr, nullptr)) YYABORT; }
      | FLOATPARAM STRING ';'
        { DravParseActions::AddFloat(context, $2, $3, nullptr, nullptr, nullptr); }
      ;

int_: INTPARAM STRING '(' NUMBER ')' ':' '[' NUMBER ',' NUMBER ']' ';'
      { if (!DravParseActions::AddInt(context, $2, $12, &$4, &$8, &$10)) YYABORT; }
    | INTPARAM STRING '(' NUMBER ')' ';'
      { if (!DravParseActions::AddInt(context, $2, $6, &$4, nullptr, nullptr)) YYABORT; }
    | INTPARAM STRING ';'
      { DravParseActions::AddInt(context, $2, $3, nullptr, nullptr, nullptr); }
    ;

rgba_: RGBAPARAM STRING ';'
       { DravParseActions::AddColor(context, $2, $3, nullptr, 4); }
     | RGBAPARAM STRING '(' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER ')' ';'
       {
         const dravolith::DravTokenValue* components[] = {&$4, &$6, &$8, &$10};
         if (!DravParseActions::AddColor(context, $2, $12, components, 4)) YYABORT;
       }
     ;

rgb_: RGBPARAM STRING ';'
      { DravParseActions::AddColor(context, $2, $3, nullptr, 3); }
    | RGBPARAM STRING '(' NUMBER ',' NUMBER ',' NUMBER ')' ';'
      {
        const dravolith::DravTokenValue* components[] = {&$4, &$6, &$8};
        if (!DravParseActions::AddColor(context, $2, $10, components, 3)) YYABORT;
      }
    ;

splinecurve_: SPLINECURVEPARAM STRING ';'
              { DravParseActions::AddSplineCurve(context, $2, $3); }
            ;

version_: version ENDLS
        | version
        ;

version: VERSION ':' STRING ';'
         { DravParseActions::SetSlot(context, DravSlotId::kVersion, SlotLine::kAlways, $1, $3, $4, "version: "); }
       ;

texture_: texture ENDLS
        | texture
        ;

texture: SAMPLER STRING ':' TEX2D ';'
         { DravParseActions::DefineTexture(context, $2, nullptr, TextureKind::k2D); }
       | SAMPLER STRING ':' TEX3D ';'
         { DravParseActions::DefineTexture(context, $2, nullptr, TextureKind::k3D); }
       | SAMPLER STRING ':' TEXCUBE ';'
         { DravParseActions::DefineTexture(context, $2, nullptr, TextureKind::kCube); }
       | SAMPLER2D STRING ';'
         { DravParseActions::DefineTexture(context, $2, nullptr, TextureKind::k2D); }
       | SAMPLER3D STRING ';'
         { DravParseActions::DefineTexture(context, $2, nullptr, TextureKind::k3D); }
       | SAMPLERCUBE STRING ';'
         { DravParseActions::DefineTexture(context, $2, nullptr, TextureKind::kCube); }
       | SAMPLER2D STRING '(' STRING_LITERAL ')' ';'
         { DravParseActions::DefineTexture(context, $2, &$4, TextureKind::k2D); }
       | SAMPLER3D STRING '(' STRING_LITERAL ')' ';'
         { DravParseActions::DefineTexture(context, $2, &$4, TextureKind::k3D); }
       | SAMPLERCUBE STRING '(' STRING_LITERAL ')' ';'
         { DravParseActions::DefineTexture(context, $2, &$4, TextureKind::kCube); }
       | SAMPLER2DARRAY STRING '(' STRING_LITERAL ')' ';'
         { DravParseActions::DefineTexture(context, $2, &$4, TextureKind::k2DArray); }
       | SAMPLERCUBEARRAY STRING '(' STRING_LITERAL ')' ';'
         { DravParseActions::DefineTexture(context, $2, &$4, TextureKind::kCubeArray); }
       | SAMPLERRECT STRING '(' STRING_LITERAL ')' ';'
         { DravParseActions::DefineTexture(context, $2, &$4, TextureKind::kRect); }
       ;

rt_width_: rt_width ENDLS
         | rt_width
         ;

rt_width: RTWIDTH ':' INTEGER ';'
        ;

rt_height_: rt_height ENDLS
          | rt_height
          ;

rt_height: RTHEIGHT ':' INTEGER ';'
         ;

time_: time ENDLS
     | time
     ;

time: TIME STRING ';'
      { DravParseActions::SetSlot(context, DravSlotId::kTime, SlotLine::kNone, $1, $2, $3, "time: "); }
    ;

channeltime_: channeltime_ ENDLS
            | channeltime
            ;

channeltime: CHANNELTIME STRING ';'
             { DravParseActions::SetSlot(context, DravSlotId::kChannelTime, SlotLine::kAlways, $1, $2, $3, "channeltime: "); }
           ;

channelresolution_: channelresolution_ ENDLS
                  | channelresolution
                  ;

shadertime_: shadertime_ ENDLS
           | shadertime
           ;

shadertime: SHADERTIME STRING ';'
            { DravParseActions::SetSlot(context, DravSlotId::kShaderTime, SlotLine::kAlways, $1, $2, $3, "shadertime: "); }
          ;

channelresolution: CHANNELRESOLUTION STRING ';'
                   { DravParseActions::SetSlot(context, DravSlotId::kChannelResolution, SlotLine::kAlways, $1, $2, $3, "channelresolution: "); }
                 ;

display_: display ENDLS
        | display
        ;

display: DISPLAY STRING ';'
         { DravParseActions::SetSlot(context, DravSlotId::kDisplay, SlotLine::kNone, $1, $2, $3, "display: "); }
       ;

frame_: frame ENDLS
      | frame
      ;

frame: FRAME STRING ';'
       { DravParseActions::SetSlot(context, DravSlotId::kFrame, SlotLine::kNone, $1, $2, $3, "frame: "); }
     ;

timedelta_: timedelta ENDLS
          | timedelta
          ;

timedelta: TIMEDELTA STRING ';'
           { DravParseActions::SetSlot(context, DravSlotId::kTimeDelta, SlotLine::kNone, $1, $2, $3, "time delta: "); }
         ;

mouse_: mouse ENDLS
      | mouse
      ;

mouse: MOUSE STRING ';'
       { DravParseActions::SetSlot(context, DravSlotId::kMouse, SlotLine::kNone, $1, $2, $3, "mouse: "); }
     ;

date_: date ENDLS
     | date
     ;

date: TODAYDATE STRING ';'
      { DravParseActions::SetSlot(context, DravSlotId::kDate, SlotLine::kNone, $1, $2, $3, "date: "); }
    ;

ENDLS: ENDLS ENDL
     | ENDL
     ;

%%

namespace {

// The names syntax errors print: the generated ones, except the two that newer generators renamed.
const char* TokenName(yysymbol_kind_t kind) {
  if (kind == YYSYMBOL_YYEOF) return "$end";
  if (kind == YYSYMBOL_YYUNDEF) return "$undefined";
  return yysymbol_name(kind);
}

}  // namespace

// At most four expected tokens are named, in the order of the parser's tables.
static int yyreport_syntax_error(const yypcontext_t* parse, dravolith::DravContext* context) {
  const yysymbol_kind_t unexpected = yypcontext_token(parse);
  if (unexpected == YYSYMBOL_YYEMPTY) {
    dvxerror(context, "syntax error");
    return 0;
  }
  yysymbol_kind_t expected[4];
  const int count = yypcontext_expected_tokens(parse, expected, 4);
  std::string message = std::string("syntax error, unexpected ") + TokenName(unexpected);
  for (int i = 0; i < count; ++i) {
    message += i == 0 ? ", expecting " : " or ";
    message += TokenName(expected[i]);
  }
  dvxerror(context, message.c_str());
  return 0;
}

int dvxparse(dravolith::DravContext* context) {
  return DravParseActions::Parse(context, [](dravolith::DravContext* c) { return dvxgparse(c); });
}
