// Options, state creation, the setter, option expressions and the bound repair.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.h"
#include "optimizer/esGet.h"
#include "optimizer/esOptions.h"
#include "optimizer/esRun.h"
#include "optimizer/esSet.h"

namespace opt {
namespace {

using testing::CaptureConsole;
using testing::col;
using testing::errorText;
using testing::seeded;

// Infinity serves as the unbounded default of maxfunevals and the bounds, and as an input to the
// clamp tests.
constexpr double inf = std::numeric_limits<double>::infinity();

// Expected values: the closed forms of the defaults, rounded as printed (4 to 6 decimals).
TEST(EsOptionsNew, DefaultsFollowTheDimension) {
  struct Case {
    double N;
    double lambda, mu;
    std::vector<double> weights;
    double cc, ccov, damp;
  };
  // The rows fit lambda = 4 + floor(3 ln N), mu = floor(lambda / 2), weight i = ln(lambda / 2 +
  // 1/2) - ln i, cc = 4 / (N + 4), ccov = 2 / (N + sqrt 2)^2 and damp = 1 / cc + 1. For N = 2: 4 +
  // floor(2.08) = 6, mu 3, first weight ln 3.5 = 1.2528, cc 4/6, ccov 2 / 11.657 = 0.17157, damp
  // 1.5 + 1 = 2.5.
  const Case cases[] = {
      {1, 4, 2, {0.9163, 0.2231}, 0.8, 0.34315, 2.25},
      {2, 6, 3, {1.2528, 0.5596, 0.1542}, 0.666667, 0.17157, 2.5},
      {3, 7, 3, {1.3863, 0.6931, 0.2877}, 0.571429, 0.10264, 2.75},
      {10, 10, 5, {1.7047, 1.0116, 0.6061, 0.3185, 0.0953}, 0.285714, 0.01535, 4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.N);
    const EsOptions o = es_options_new(c.N);
    // The limits, tolerances and bounds do not depend on N: unlimited evaluations, an open box,
    // tolx 1e-7, and reaction code 0 for the precision and condition checks.
    EXPECT_EQ(o.maxfunevals, OptionValue(inf));
    EXPECT_EQ(o.tolfun, OptionValue(0.0));
    EXPECT_EQ(o.tolx, OptionValue(1e-7));
    EXPECT_EQ(o.minfunvalue, OptionValue(-inf));
    EXPECT_EQ(o.numprecstop, OptionValue(0.0));
    EXPECT_EQ(o.maxcondstop, OptionValue(0.0));
    // An empty xstart and an empty scaling mean es_new derives both from the box it is given.
    EXPECT_TRUE(o.xstart.isEmpty());
    EXPECT_EQ(o.sigmafacstart, OptionValue(1.0));
    EXPECT_TRUE(o.scaling.isEmpty());
    EXPECT_EQ(o.lbound, OptionValue(-inf));
    EXPECT_EQ(o.ubound, OptionValue(inf));
    EXPECT_EQ(o.minxchange, OptionValue(0.0));
    EXPECT_EQ(o.lambda, OptionValue(c.lambda));
    EXPECT_EQ(o.mu, OptionValue(c.mu));
    // es_new turns the weights into a column (constants.recow), so the option itself must still be
    // the row it was built as.
    ASSERT_EQ(o.recoweights.matrix().rows(), 1);  // a row until applied
    ASSERT_EQ(o.recoweights.matrix().cols(), static_cast<Eigen::Index>(c.weights.size()));
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      EXPECT_NEAR(o.recoweights.matrix()(0, static_cast<Eigen::Index>(i)), c.weights[i], 5e-5);
    }
    EXPECT_NEAR(o.cc.matrix()(0, 0), c.cc, 1e-6);
    // cs is built as the same value as cc, so the two compare exactly.
    EXPECT_EQ(o.cs, o.cc);
    EXPECT_NEAR(o.ccov.matrix()(0, 0), c.ccov, 5e-6);
    EXPECT_DOUBLE_EQ(o.damp.matrix()(0, 0), c.damp);
    EXPECT_EQ(o.initphase, OptionValue(1.0));
    EXPECT_EQ(o.updatemod, OptionValue(1.0));
  }
}

TEST(EsOptionsNew, RecordsDifferOnlyInTheClockSeed) {
  EsOptions a = es_options_new(3);
  EsOptions b = es_options_new(3);
  // Clearing the seed in both records leaves them equal, which shows that no field other than the
  // seed depends on the time of the call.
  EXPECT_GT(a.randomseed.matrix()(0, 0), 100.0 * 2000);  // 100 x (year + ...)
  a.randomseed = b.randomseed = 0.0;
  EXPECT_EQ(a, b);
}

TEST(EsNew, StartStateOfTheUnitBox) {
  // Single-entry xlow and xup apply to every coordinate. The box [0, 1]^2 gives the centre 0.5 and
  // the half-width 0.5 per axis, which becomes the diagonal of D; C is D squared, 0.25.
  const EsState es = es_new(2, col({0}), col({1}), seeded(2));
  EXPECT_EQ(es.xreco, col({0.5, 0.5}));
  EXPECT_EQ(es.D, Eigen::MatrixXd(col({0.5, 0.5}).asDiagonal()));
  EXPECT_EQ(es.BD, es.D);
  EXPECT_EQ(es.C, Eigen::MatrixXd(col({0.25, 0.25}).asDiagonal()));
  // sigma starts at 0.5 for this box, and also for [0, 2] and [-1, 3] in other tests; the box
  // width goes into D, not sigma.
  EXPECT_DOUBLE_EQ(es.sigma, 0.5);
  // chiN = sqrt(N) (1 - 1 / (4N) + 1 / (21 N^2)): for N = 2, 1.41421 x 0.886905 = 1.254273.
  EXPECT_NEAR(es.constants.chiN, 1.254273, 1e-6);
  EXPECT_EQ(es.sp.lambda, 6);
  EXPECT_EQ(es.countgen, 0);
  EXPECT_EQ(es.counteval, 0);
  EXPECT_EQ(es.flginitphase, 1);
  // No stop flags and no boundary-weight record exist until the first generation; the options
  // history starts with one entry at iteration 0.
  EXPECT_TRUE(es.arflgstop.empty());
  EXPECT_FALSE(es.stbndweig.has_value());
  ASSERT_EQ(es.aroptions.size(), 1u);
  EXPECT_EQ(es.aroptions[0].iter, 0);
}

// Derived constants, from the closed forms (cw = sum w / |w|, recow = w / sum w, sqrt(c (2 - c))).
TEST(EsNew, DerivedConstantsForTheBoxZeroTwo) {
  const EsState es = es_new(2, col({0}), col({2}), seeded(2));
  // For N = 2 the weights 1.2528, 0.5596 and 0.1542 sum to 1.9666 and have norm 1.3807, so cw =
  // 1.4243 and recow(0) = 1.2528 / 1.9666 = 0.637.
  EXPECT_NEAR(es.constants.cw, 1.424293, 1e-6);
  EXPECT_TRUE(es.constants.recow.isApprox(col({0.637043, 0.284570, 0.078387}), 1e-5));
  // ccu = sqrt(cc (2 - cc)) with cc = 2/3 is sqrt(8/9) = 0.942809; csu is equal because cs equals
  // cc.
  EXPECT_NEAR(es.constants.ccu, 0.942809, 1e-6);
  EXPECT_NEAR(es.constants.csu, 0.942809, 1e-6);
  EXPECT_EQ(es.xreco, col({1, 1}));
  // Half-widths of 1 make the filled-in scaling all ones and C the identity; the scalar lbound
  // default is expanded to a column of N entries.
  EXPECT_EQ(es.opts.scaling, col({1, 1}));
  EXPECT_EQ(es.C, Eigen::MatrixXd::Identity(2, 2));
  EXPECT_EQ(es.opts.lbound, col({-inf, -inf}));
  for (double N : {1.0, 3.0, 10.0}) {
    // N = 1: 1 - 1/4 + 1/21 = 0.797619; N = 3: 1.73205 x (1 - 1/12 + 1/189) = 1.596878.
    const double expected = N == 1 ? 0.797619 : N == 3 ? 1.596878 : 3.084727;
    EXPECT_NEAR(es_new(N, col({0}), col({1}), seeded(N)).constants.chiN, expected, 1e-6) << N;
  }
}

TEST(EsNew, RefusalsCarryTheirTexts) {
  struct Case {
    const char* name;
    double N;
    Eigen::VectorXd xlow, xup;
    std::function<void(EsOptions&)> change;
    std::string expected;  // "" = accepted
  };
  // Leaves the default options, so that only N, xlow or xup can cause the refusal.
  auto keep = [](EsOptions&) {};
  // Several unrelated settings fail the same combined check and share this text.
  const std::string consistency =
      "Consistency check failed. Possibly mu>=lambda or lambda<length(recoweights) or other strategy "
      "parameter setting invalid or variable bounds incorrect or ...???";
  const Case cases[] = {
      {"fractional N", 2.5, col({0}), col({1}), keep, "Problem dimension N=2.5 is invalid"},
      {"zero N", 0, col({0}), col({1}), keep, "Problem dimension N=0 is invalid"},
      {"equal corner", 2, col({0, 1}), col({1, 1}), keep,
       "components in argument xlow must be smaller than those in argument xup"},
      {"lbound row", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // A row of N bounds is refused: a bound must be a scalar or a column of N entries.
         o.lbound = OptionValue::row({0, 0});
       },
       "Option lbound has unvalid size"},
      {"lbound empty", 2, col({0}), col({1}), [](EsOptions& o) { o.lbound = OptionValue(); },
       "Option lbound has unvalid size"},
      {"ubound three rows", 2, col({0}), col({1}),
       [](EsOptions& o) {
         o.ubound = OptionValue::column({1, 1, 1});
       },
       "Option ubound has unvalid size"},
      {"weights rising", 2, col({0}), col({1}),
       [](EsOptions& o) {
         o.mu = 2.0;
         o.recoweights = OptionValue::row({1, 2});
       },
       "recoweights must be descending"},
      {"zero weight before order", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // These weights are already descending, so the zero alone causes the refusal.
         o.mu = 2.0;
         o.recoweights = OptionValue::row({2, 0});
       },
       "all recoweights must be greater than zero"},
      {"three weights for mu 2", 2, col({0}), col({1}), [](EsOptions& o) { o.mu = 2.0; },
       "mu==2 and length of recoweights (==3) disagree"},
      {"equal neighbours accepted", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // Ties between neighbouring weights pass the descending check; lambda 8 keeps mu 4 below
         // lambda.
         o.lambda = 8.0;
         o.mu = 4.0;
         o.recoweights = OptionValue::row({3, 2, 2, 1});
       },
       ""},
      {"xstart too long", 2, col({0}), col({1}),
       [](EsOptions& o) {
         o.xstart = OptionValue::column({0, 0, 0});
       },
       "xstart has wrong size or dimension"},
      {"xstart as a row", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // A row of the right length is accepted for xstart, unlike lbound, so only its length is
         // checked.
         o.xstart = OptionValue::row({0.2, 0.3});
       },
       ""},
      {"sigmafacstart pair", 2, col({0}), col({1}),
       [](EsOptions& o) {
         o.sigmafacstart = OptionValue::row({1, 2});
       },
       "options.sigmafacstart must be a scalar"},
      {"scaling wrong size", 2, col({0}), col({1}),
       [](EsOptions& o) {
         o.scaling = OptionValue::row({1, 2, 3});
       },
       "scaling has wrong size or dimension"},
      {"scaling ratio 1e5", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // A ratio of exactly 1e5 between the largest and smallest scale passes; 100001 is
         // refused, and so is a zero scale, with the same text.
         o.scaling = OptionValue::row({1, 1e5});
       },
       ""},
      {"scaling ratio above 1e5", 2, col({0}), col({1}),
       [](EsOptions& o) {
         o.scaling = OptionValue::row({1, 100001});
       },
       "To force the scaling suppress this error by editing function es_set"},
      {"scaling zero", 2, col({0}), col({1}),
       [](EsOptions& o) {
         o.scaling = OptionValue::row({1, 0});
       },
       "To force the scaling suppress this error by editing function es_set"},
      {"initphase 2", 2, col({0}), col({1}), [](EsOptions& o) { o.initphase = 2.0; },
       "Option 'InitPhase' must be 0 or 1"},
      {"minxchange row", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // As with the bounds, minxchange must be a scalar or a column; a column of three passes
         // for N = 3 in the es_run tests.
         o.minxchange = OptionValue::row({1, 1});
       },
       "Option minxchange has unvalid size"},
      {"lambda 20 keeps mu 3", 3, col({0}), col({1}), [](EsOptions& o) { o.lambda = 20.0; }, ""},
      {"lambda 3 equals mu", 3, col({0}), col({1}), [](EsOptions& o) { o.lambda = 3.0; }, consistency},
      {"mu lambda-1", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // mu 5 with lambda 6 passes while mu 6 fails: mu must stay strictly below lambda.
         o.mu = 5.0;
         o.recoweights = OptionValue::row({5, 4, 3, 2, 1});
       },
       ""},
      {"mu equals lambda", 2, col({0}), col({1}),
       [](EsOptions& o) {
         o.mu = 6.0;
         o.recoweights = OptionValue::row({6, 5, 4, 3, 2, 1});
       },
       consistency},
      {"lambda 1", 1, col({0}), col({1}),
       [](EsOptions& o) {
         // One offspring is refused even with matching mu and weights.
         o.lambda = 1.0;
         o.mu = 1.0;
         o.recoweights = 1.0;
       },
       consistency},
      {"lambda NaN", 2, col({0}), col({1}), [](EsOptions& o) { o.lambda = std::nan(""); }, consistency},
      {"cc 1", 2, col({0}), col({1}), [](EsOptions& o) { o.cc = 1.0; }, ""},
      {"cc 0", 2, col({0}), col({1}), [](EsOptions& o) { o.cc = 0.0; }, consistency},
      {"cs 1", 2, col({0}), col({1}), [](EsOptions& o) { o.cs = 1.0; }, consistency},
      {"ccov 0", 2, col({0}), col({1}), [](EsOptions& o) { o.ccov = 0.0; }, ""},
      {"ccov 1", 2, col({0}), col({1}), [](EsOptions& o) { o.ccov = 1.0; }, consistency},
      {"damp 0", 2, col({0}), col({1}), [](EsOptions& o) { o.damp = 0.0; }, consistency},
      {"updatemod 0", 2, col({0}), col({1}), [](EsOptions& o) { o.updatemod = 0.0; }, ""},
      {"updatemod -1", 2, col({0}), col({1}), [](EsOptions& o) { o.updatemod = -1.0; }, consistency},
      {"equal bounds", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // The second coordinate has equal lower and upper bounds, and that alone fails the
         // combined check.
         o.lbound = OptionValue::column({0, 1});
         o.ubound = OptionValue::column({2, 1});
       },
       consistency},
      {"bounds 0 and 2", 2, col({0}), col({1}),
       [](EsOptions& o) {
         // Scalar bounds are accepted and expanded to every coordinate.
         o.lbound = 0.0;
         o.ubound = 2.0;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture per case keeps the warnings and the parameter display of refused cases out
    // of the test output and apart from one another.
    CaptureConsole console;
    // For the two invalid dimensions the options are built for N = 2, so that the refusal comes
    // from es_new's own dimension check.
    EsOptions o = seeded(c.N == 2.5 || c.N == 0 ? 2 : c.N);
    c.change(o);
    EXPECT_EQ(errorText([&] { es_new(c.N, c.xlow, c.xup, o); }), c.expected);
  }
}

TEST(EsNew, WarningsGoOnOrPrecedeTheRefusal) {
  {
    CaptureConsole console;
    EsOptions o = seeded(2);
    // A start outside [0, 1]^2 is kept as given and only warned about.
    o.xstart = OptionValue::column({3, 0.5});
    const EsState es = es_new(2, col({0}), col({1}), o);
    EXPECT_EQ(es.xreco, col({3, 0.5}));
    EXPECT_EQ(console.warnings,
              std::vector<std::string>{"xstart not within the original initial search cubus"});
  }
  {
    CaptureConsole console;
    EsOptions o = seeded(2);
    // The warning about the scale ratio is written even though es_new refuses the options
    // afterwards.
    o.scaling = OptionValue::row({1, 1e6});
    EXPECT_NE(errorText([&] { es_new(2, col({0}), col({1}), o); }), "");
    EXPECT_EQ(console.warnings, std::vector<std::string>{"Initial search cubus is badly scaled"});
  }
  {
    CaptureConsole console;
    EsOptions o = seeded(2);
    o.cs = 1.0;
    EXPECT_NE(errorText([&] { es_new(2, col({0}), col({1}), o); }), "");
    // The strategy parameters are displayed before the consistency error is thrown.
    ASSERT_EQ(console.displays.size(), 1u);  // the strategy parameters, before the error
    EXPECT_NE(console.displays[0].find("lambda: 6"), std::string::npos);
    EXPECT_NE(console.displays[0].find("cs: 1"), std::string::npos);
  }
}

TEST(EsSet, ActionsAndTheirRefusals) {
  const EsState es = es_new(2, col({0}), col({2}), seeded(2));
  // Each sigmafac multiplies the current sigma, so two factors of 0.5 give a quarter.
  EXPECT_DOUBLE_EQ(es_set(es_set(es, "sigmafac", 0.5), "sigmafac", 0.5).sigma, es.sigma / 4);
  const EsState moved = es_set(es, "x", SetValue(Eigen::MatrixXd(col({0.25, 1.5}))));
  EXPECT_EQ(moved.xreco, col({0.25, 1.5}));
  // Setting x moves only the mean; the xstart option keeps its old value.
  EXPECT_EQ(moved.opts.xstart, es.opts.xstart);
  // Called without an action, es_set throws nothing.
  EXPECT_EQ(errorText([&] { es_set(es); }), "");

  struct Case {
    const char* name;
    std::function<void()> call;
    std::string expected;
  };
  const Case cases[] = {
      {"no value", [&] { es_set(es, "sigmafac"); }, "value for \"sigmafac\" not given"},
      {"sigmafac 0", [&] { es_set(es, "sigmafac", 0.0); },
       "value for \"sigmafac\" must ge greater than zero"},
      {"sigmafac -1", [&] { es_set(es, "sigmafac", -1.0); },
       "value for \"sigmafac\" must ge greater than zero"},
      {"capital S", [&] { es_set(es, "Sigmafac", 2.0); }, "Sigmafac is not a valid argument"},
      {"trailing blank", [&] { es_set(es, "x ", 2.0); }, "x  is not a valid argument"},
      {"x as a row", [&] { es_set(es, "x", SetValue(Eigen::MatrixXd(Eigen::MatrixXd::Ones(1, 2)))); },
       "Wrong sized x-value"},
      {"x too long", [&] { es_set(es, "x", SetValue(Eigen::MatrixXd(Eigen::MatrixXd::Ones(3, 1)))); },
       "Wrong sized x-value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(c.call), c.expected);
  }
  // For N = 1 a plain scalar is accepted as the new x.
  const EsState one = es_new(1, col({0}), col({1}), seeded(1));
  EXPECT_EQ(es_set(one, "x", 0.75).xreco, col({0.75}));
}

TEST(EsSet, ReapplyingOptionsBeforeAndAfterGenerations) {
  const auto sphere = [](const Eigen::VectorXd& x) { return x.squaredNorm(); };
  const EsState fresh = es_new(2, col({-1}), col({1}), seeded(2));

  // Before any generation: the start is rebuilt and the generator reseeded; one history entry.
  EsOptions changed = seeded(2);
  // Applied before any generation, the start is rebuilt: sigma is 0.5 x 2 = 1.0 even after two
  // applications, not 0.5 x 2 x 2.
  changed.sigmafacstart = 2.0;
  const EsState again = es_set(es_set(fresh, "options", changed), "options", changed);
  EXPECT_DOUBLE_EQ(again.sigma, 1.0);
  ASSERT_EQ(again.aroptions.size(), 1u);
  EXPECT_EQ(again.aroptions[0].options, changed);
  // Options applied once or twice before running lead to the same mean after three generations,
  // because each application reseeds the generator from the same seed.
  const EsState runA = es_run(es_set(fresh, "options", changed), sphere, 3);
  const EsState runB = es_run(again, sphere, 3);
  EXPECT_EQ(runA.xreco, runB.xreco);

  // After three generations: the start options are ignored, one entry is appended, then replaced.
  const EsState ran = es_run(fresh, sphere, 3);
  EsOptions late = seeded(2);
  late.xstart = OptionValue::column({0.9, 0.9});
  late.scaling = OptionValue::column({0.1, 0.1});
  late.tolx = 1e-3;
  const EsState applied = es_set(ran, "options", late);
  // Once generations have run, xstart, scaling and sigmafacstart no longer touch the mean, sigma
  // or C; only the remaining options such as tolx take effect.
  EXPECT_EQ(applied.xreco, ran.xreco);
  EXPECT_EQ(applied.sigma, ran.sigma);
  EXPECT_EQ(applied.C, ran.C);
  EXPECT_EQ(applied.opts.xstart, ran.opts.xstart);
  EXPECT_EQ(applied.opts.tolx, 1e-3);
  EXPECT_EQ(applied.arfunval, ran.arfunval);  // same lambda keeps the values
  // The late options are appended with the generation count 3 at which they were set.
  ASSERT_EQ(applied.aroptions.size(), 2u);
  EXPECT_EQ(applied.aroptions[1].iter, 3);
  // A second application at the same generation replaces that entry instead of adding a third.
  const EsState twice = es_set(applied, "options", seeded(2));
  ASSERT_EQ(twice.aroptions.size(), 2u);
  EXPECT_EQ(twice.aroptions[1].options, seeded(2));

  EsOptions bigger = seeded(2);
  bigger.lambda = 10.0;
  // A different lambda discards the stored function values, since their count no longer matches.
  EXPECT_EQ(es_set(ran, "options", bigger).arfunval.size(), 0);
}

TEST(EvalPara, ExpressionsSeeTheValuesAppliedBeforeThem) {
  // N = 10: lambda "2*N+4" is 24, then mu "lambda/2" sees the new lambda.
  EsOptions o = seeded(10);
  // For N = 10, 2*10 + 4 = 24; mu then evaluates to 24 / 2 = 12, so twelve descending weights 12
  // down to 1 are supplied.
  o.lambda = "2*N+4";
  o.mu = "lambda/2";
  o.recoweights = Eigen::MatrixXd(Eigen::RowVectorXd::LinSpaced(12, 12, 1));
  // damp may refer to cs, which is evaluated before it; here cs is the default 4/14.
  o.damp = "1/cs + 1";
  o.tolx = "1e-3 * sqrt(N)";
  const EsState es = es_new(10, col({0}), col({1}), o);
  EXPECT_EQ(es.sp.lambda, 24);
  EXPECT_EQ(es.sp.mu, 12);
  EXPECT_DOUBLE_EQ(es.sp.damp, 1 / es.sp.cs + 1);
  EXPECT_DOUBLE_EQ(es.opts.tolx, 1e-3 * std::sqrt(10.0));
  // The options record keeps the texts, while sp and opts hold the evaluated numbers.
  EXPECT_EQ(es.options.lambda, OptionValue("2*N+4"));  // kept unevaluated

  struct Case {
    const char* name;
    std::function<void(EsOptions&)> change;
    std::string expected;
  };
  // Texts are evaluated one option at a time in a fixed order, and a name is known only once its
  // option has a value: lambda cannot use mu, and damp cannot use ccov.
  const Case cases[] = {
      // maxiter = Inf / lambda, so N/maxiter is 0: the weights then disagree with mu 0.
      {"maxiter infinite", [](EsOptions& e) { e.mu = "N/maxiter"; },
       "mu==0 and length of recoweights (==3) disagree"},
      {"lambda before mu", [](EsOptions& e) { e.lambda = "mu"; }, "Expression 'mu': unknown name 'mu'"},
      {"damp before ccov", [](EsOptions& e) { e.damp = "ccov"; }, "Expression 'ccov': unknown name 'ccov'"},
      {"maxiter while lambda is 0", [](EsOptions& e) { e.tolx = "maxiter"; },
       "Expression 'maxiter': unknown name 'maxiter'"},
      {"empty value", [](EsOptions& e) { e.tolx = OptionValue(); }, "value '' invalid"},
      {"empty text", [](EsOptions& e) { e.tolfun = ""; }, "value '' invalid"},
      {"blank text", [](EsOptions& e) { e.tolfun = "  "; }, "value '  ' invalid"},
      {"bad syntax", [](EsOptions& e) { e.tolfun = "2*"; }, "Expression '2*': unexpected end"},
      {"no commands", [](EsOptions& e) { e.tolfun = "system(1)"; },
       "Expression 'system(1)': unknown function 'system'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EsOptions e = seeded(2);
    c.change(e);
    EXPECT_EQ(errorText([&] { es_new(2, col({0}), col({1}), e); }), c.expected);
  }

  // Given again later, the same texts see the previous values.
  EsOptions later = seeded(2);
  later.lambda = "2*mu";
  later.damp = "10*ccov + 1";
  // Given through es_set, the texts see the values of the running state: 2 x mu 3 = 6, and 10 x
  // 0.17157 + 1 = 2.7157 for damp.
  const EsState re = es_set(es_new(2, col({0}), col({1}), seeded(2)), "options", later);
  EXPECT_EQ(re.sp.lambda, 6);
  EXPECT_DOUBLE_EQ(re.sp.damp, 10 * 2 / std::pow(2 + 1.4142135623730951, 2) + 1);
}

TEST(EvalPara, OperatorsAndFunctions) {
  const NameScope names{{"N", 3}, {"lambda", 7}};
  struct Case {
    const char* text;
    double expected;
  };
  // 4 + floor(3 ln 3) = 4 + floor(3.296) = 7. -2^2 = -4 binds the power before the sign, 2^3^2 =
  // 2^9 groups from the right, and round(2.5) = 3 plus ceil(0.1) = 1 gives 4.
  const Case cases[] = {{"4 + floor(3*log(N))", 7},
                        {"-2^2", -4},
                        {"2^3^2", 512},
                        {"(1+2)*3", 9},
                        {"max(lambda, 10) / min(2, 4)", 5},
                        {"round(2.5) + ceil(0.1)", 4},
                        {"log10(1000) - sqrt(16) + exp(0) + abs(-1)", 1},
                        {"1e-7", 1e-7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(evalpara(c.text, names)(0, 0), c.expected);
  }
  // A numeric option passes through evalpara unchanged.
  EXPECT_EQ(evalpara(OptionValue::row({1.25, 0.56, 0.15}), names),
            OptionValue::row({1.25, 0.56, 0.15}).matrix());
}

TEST(XMakeValid, ClampsLowerThenUpper) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only the two bound columns of the settings are needed by x_makevalid.
  EsRunSettings box;
  box.lbound = col({0, 0, -10});
  box.ubound = col({2, 2, 10});
  struct Case {
    const char* name;
    Eigen::VectorXd x, expected;
  };
  const Case cases[] = {
      {"outside", col({-1, 3, 5}), col({0, 2, 5})},
      {"inside", col({1, 1, 1}), col({1, 1, 1})},
      {"on the bounds", col({0, 2, -10}), col({0, 2, -10})},
      {"infinite", col({-inf, inf, inf}), col({0, 2, 10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x_makevalid(c.x, box), c.expected);
  }
  // NaN is left as it is, while the other coordinates are still clamped.
  const Eigen::VectorXd withNaN = x_makevalid(col({nan, 5, 1}), box);
  EXPECT_TRUE(std::isnan(withNaN(0)));
  EXPECT_EQ(withNaN.tail(2), col({2, 1}));
  EsRunSettings open;
  open.lbound = col({-inf, -inf});
  open.ubound = col({inf, inf});
  // Infinite bounds leave even very large finite values untouched.
  EXPECT_EQ(x_makevalid(col({-1e300, 1e300}), open), col({-1e300, 1e300}));
}

}  // namespace
}  // namespace opt
