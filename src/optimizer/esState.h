// esState.h — the state of one minimisation by the evolution strategy.
//
// The state is a value: es_set and es_run take a copy and return the changed one, es_get only reads.
// It holds the problem as posed, the options as given and as applied, the search distribution
// (mean xreco, step size sigma, covariance C = B D^2 B' and the two evolution paths), the counters,
// the boundary-penalty weights, the stop flags and the best point found. Its normal generator travels
// with it, so a copy replays the same samples and two states never disturb each other's runs.
#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <optional>
#include <vector>

#include "optimizer/boundWeights.h"
#include "optimizer/esOptions.h"
#include "optimizer/normalSource.h"

namespace opt {

// The problem as given to es_new: xlow and xup each one number or N numbers.
struct EsInput {
  double N = 0;
  Eigen::VectorXd xlow;
  Eigen::VectorXd xup;
};

// Constants derived from N and the strategy parameters.
struct EsConstants {
  double chiN = 0;        // sqrt(N) (1 - 1/(4N) + 1/(21 N^2)), the expected length of an N-normal vector
  double cw = 0;          // sum of the weights over their Euclidean norm
  Eigen::VectorXd recow;  // the weights over their sum
  double ccu = 0;         // sqrt(cc (2 - cc))
  double csu = 0;         // sqrt(cs (2 - cs))
};

// The applied strategy parameters.
struct EsStrategy {
  double lambda = 0;
  double mu = 0;
  Eigen::VectorXd recoweights;
  double cc = 0;
  double cs = 0;
  double damp = 0;
  double ccov = 0;
};

// The applied run settings; the last five only while no generation has run.
struct EsRunSettings {
  double maxfunevals = 0;
  double tolx = 0;
  double tolfun = 0;
  double minfunvalue = 0;
  double flgnumprec = 0;
  double flgmaxcond = 0;
  Eigen::VectorXd lbound;
  Eigen::VectorXd ubound;
  Eigen::VectorXd minxchange;
  double updatemod = 0;
  Eigen::VectorXd xstart;
  double sigmafacstart = 0;
  Eigen::VectorXd scaling;
  double randomseed = 0;
  double initphase = 0;
};

// One entry of the options history: the options given while countgen was `iter`.
struct OptionsEntry {
  double iter = 0;
  EsOptions options;
};

struct EsBest {
  double funval = 0;
  Eigen::VectorXd x;
  double eval = 0;  // counteval at the end of the generation that found it
};

// The last generation's best (clamped) point and the best of the whole life of the state.
struct EsRecord {
  double funval = 0;
  Eigen::VectorXd x;
  EsBest best;
};

struct EsState {
  EsInput input;
  EsOptions options;  // as last given, text expressions unevaluated
  int N = 0;
  std::int64_t countgen = 0;
  std::int64_t counteval = 0;
  Eigen::MatrixXd B;   // eigenvectors of C, one per column
  Eigen::VectorXd pc;  // evolution path of C
  Eigen::VectorXd ps;  // evolution path of sigma
  EsConstants constants;
  EsStrategy sp;
  std::optional<BoundWeights> stbndweig;
  EsRunSettings opts;
  Eigen::RowVectorXd arfunval;  // the last generation's values, in offspring order, without penalty
  Eigen::VectorXd xreco;        // the mean
  double sigma = 0;
  Eigen::MatrixXd D;              // diagonal: square roots of the eigenvalues of C
  Eigen::MatrixXd BD;             // B * D, the sampling transform
  Eigen::MatrixXd C;              // covariance of the search distribution over sigma^2
  std::vector<double> arflgstop;  // stop flags of the last run, in the order raised
  double flginitphase = 0;
  std::vector<OptionsEntry> aroptions;
  Eigen::RowVectorXd arfunvalpen;         // the last generation's values with the penalty
  std::vector<double> ardeltafunvalhist;  // spreads of the last three generations
  std::optional<EsRecord> rec;
  NormalSource rng;
};

}  // namespace opt
